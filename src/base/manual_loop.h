#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "base/event_loop.h"

namespace wirelet::base {

// An event loop whose clock moves only when a test advances it.
class ManualLoop final : public EventLoop {
 public:
  void post(Task task) override;
  TimerId after(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  std::chrono::milliseconds now() const override { return now_; }

  // Runs posted tasks (including those they post) until none is left; returns how many ran.
  std::size_t runPending();

  // Moves the clock forward, firing due timers in time order and running posted tasks between.
  void advance(std::chrono::milliseconds by);

  std::size_t pendingTimers() const { return timers_.size(); }

  // Blocks in real time until a task has been posted (from any thread) or `patience` has passed;
  // true when one is waiting. For tests that hand work to other threads.
  bool waitForPosted(std::chrono::milliseconds patience);

 private:
  std::mutex postedMutex_;
  std::condition_variable postedSignal_;
  std::deque<Task> posted_;
  // Keyed by (due time, id) so timers due at the same moment fire in the order they were set.
  std::map<std::pair<std::chrono::milliseconds, TimerId>, Task> timers_;
  std::map<TimerId, std::chrono::milliseconds> dueById_;
  std::chrono::milliseconds now_{0};
  TimerId nextId_ = 1;
};

}  // namespace wirelet::base
