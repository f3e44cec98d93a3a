/*
 * Runs posted tasks and one-shot timers on a libevent base. post() queues a task under the mutex
 * and activates wake_, whose callback onPosted drains the queue on the loop's thread. after() and
 * cancel() use timers_ without a lock, so they belong on that thread.
 */
#include "relay_server/libevent_loop.h"

#include <event2/thread.h>

#include <stdexcept>

namespace wirelet::relay_server {

struct LibeventLoop::Timer {
  LibeventLoop* loop;
  base::TimerId id;
  base::Task task;
  event* ev = nullptr;
};

LibeventLoop::LibeventLoop() {
  // Must come before event_base_new, or the base gets no locks and post() could not wake it from
  // another thread.
  static const int threads = evthread_use_pthreads();
  (void)threads;
  base_ = event_base_new();
  if (base_ == nullptr) throw std::runtime_error("cannot create the event loop");
  wake_ = event_new(base_, -1, 0, &LibeventLoop::onPosted, this);
}

LibeventLoop::~LibeventLoop() {
  for (auto& [id, timer] : timers_) {
    event_free(timer->ev);
    delete timer;
  }
  event_free(wake_);
  event_base_free(base_);
}

void LibeventLoop::run() { event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY); }

void LibeventLoop::stop() { event_base_loopbreak(base_); }

void LibeventLoop::post(base::Task task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  event_active(wake_, 0, 0);
}

void LibeventLoop::onPosted(evutil_socket_t, short, void* self) {
  auto* loop = static_cast<LibeventLoop*>(self);
  std::deque<base::Task> tasks;
  {
    std::lock_guard lock(loop->mutex_);
    // Taken out in one go so tasks run unlocked: a task that calls post() would otherwise deadlock
    // on mutex_.
    tasks.swap(loop->posted_);
  }
  for (auto& task : tasks) task();
}

base::TimerId LibeventLoop::after(std::chrono::milliseconds delay, base::Task task) {
  auto* timer = new Timer{this, nextId_++, std::move(task)};
  timer->ev = evtimer_new(base_, &LibeventLoop::onTimer, timer);
  const auto ms = std::max<long long>(0, delay.count());
  const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  evtimer_add(timer->ev, &tv);
  timers_[timer->id] = timer;
  return timer->id;
}

void LibeventLoop::onTimer(evutil_socket_t, short, void* arg) {
  auto* timer = static_cast<Timer*>(arg);
  LibeventLoop* loop = timer->loop;
  // The timer is forgotten and freed before its task runs, so the task may cancel its own id,
  // which finds nothing.
  loop->timers_.erase(timer->id);
  base::Task task = std::move(timer->task);
  event_free(timer->ev);
  delete timer;
  task();
}

void LibeventLoop::cancel(base::TimerId id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  event_free(found->second->ev);
  delete found->second;
  timers_.erase(found);
}

std::chrono::milliseconds LibeventLoop::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace wirelet::relay_server
