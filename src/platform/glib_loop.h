#pragma once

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

}  // namespace wirelet::platform
