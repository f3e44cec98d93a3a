#pragma once

#include <functional>
#include <unordered_map>

#include "base/event_loop.h"

namespace wirelet::platform {

// The event loop of GLib's default main context (the GTK main loop when a window is open).
class GlibLoop final : public base::EventLoop {
 public:
  GlibLoop() = default;
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  void post(base::Task task) override;
  base::TimerId after(std::chrono::milliseconds delay, base::Task task) override;
  void cancel(base::TimerId id) override;
  std::chrono::milliseconds now() const override;

 private:
  struct Timer;
  static int fire(void* data);
  std::unordered_map<base::TimerId, unsigned> sources_;
  base::TimerId nextId_ = 1;
};

// Runs GLib's default main context until the work `start` begins calls the `done` it was handed
// (not at all when it called it at once): for a command-line command that waits on the loop.
void runUntilDone(const std::function<void(std::function<void()> done)>& start);

}  // namespace wirelet::platform
