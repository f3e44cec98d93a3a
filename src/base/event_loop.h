#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace wirelet::base {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// The one clock and scheduler of the UI thread. Core code never sleeps or reads the wall clock;
// it asks the loop, so tests can drive every time rule in virtual time.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Runs `task` on the loop's thread soon. The only member that may be called from any thread.
  virtual void post(Task task) = 0;

  // Runs `task` once after `delay`; the id stays valid until it fires or is cancelled.
  virtual TimerId after(std::chrono::milliseconds delay, Task task) = 0;

  // Stops a pending timer. Cancelling a fired, cancelled or unknown id does nothing.
  virtual void cancel(TimerId id) = 0;

  // Monotonic time of this loop.
  virtual std::chrono::milliseconds now() const = 0;
};

}  // namespace wirelet::base
