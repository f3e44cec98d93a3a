/*
 * Keeps posted tasks and timers against a clock that moves only on request. Posted tasks sit
 * behind a mutex, so other threads may add them; timers take no lock. Advancing steps from timer
 * to timer and drains the posted tasks after each.
 */
#include "base/manual_loop.h"

namespace wirelet::base {

void ManualLoop::post(Task task) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(task));
  postedSignal_.notify_all();
}

bool ManualLoop::waitForPosted(std::chrono::milliseconds patience) {
  std::unique_lock lock(postedMutex_);
  return postedSignal_.wait_for(lock, patience, [this] { return !posted_.empty(); });
}

TimerId ManualLoop::after(std::chrono::milliseconds delay, Task task) {
  const TimerId id = nextId_++;
  const auto due = now_ + (delay.count() < 0 ? std::chrono::milliseconds{0} : delay);
  timers_.emplace(std::pair{due, id}, std::move(task));
  dueById_.emplace(id, due);
  return id;
}

void ManualLoop::cancel(TimerId id) {
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  timers_.erase({it->second, id});
  dueById_.erase(it);
}

std::size_t ManualLoop::runPending() {
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs with the lock released, so the task can post again without deadlocking.
    task();
    ++ran;
  }
}

void ManualLoop::advance(std::chrono::milliseconds by) {
  const auto target = now_ + by;
  runPending();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    // Taken out of both maps before it runs; a timer it sets for the target time or earlier still
    // fires in this call.
    auto node = timers_.extract(timers_.begin());
    now_ = node.key().first;
    dueById_.erase(node.key().second);
    node.mapped()();
    runPending();
  }
  now_ = target;
}

}  // namespace wirelet::base
