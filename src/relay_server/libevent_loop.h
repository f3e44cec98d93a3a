#pragma once

#include <event2/event.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "base/event_loop.h"

namespace wirelet::relay_server {

// The relay's event loop: one libevent base on one thread, for sockets, timers and posted work.
class LibeventLoop final : public base::EventLoop {
 public:
  LibeventLoop();
  ~LibeventLoop() override;
  LibeventLoop(const LibeventLoop&) = delete;
  LibeventLoop& operator=(const LibeventLoop&) = delete;

  event_base* base() const { return base_; }
  // Runs until stop() (or until nothing is left to wait for).
  void run();
  void stop();

  void post(base::Task task) override;
  base::TimerId after(std::chrono::milliseconds delay, base::Task task) override;
  void cancel(base::TimerId id) override;
  std::chrono::milliseconds now() const override;

 private:
  struct Timer;
  static void onPosted(evutil_socket_t, short, void* self);
  static void onTimer(evutil_socket_t, short, void* timer);

  event_base* base_ = nullptr;
  event* wake_ = nullptr;
  std::mutex mutex_;
  std::deque<base::Task> posted_;
  std::map<base::TimerId, Timer*> timers_;
  base::TimerId nextId_ = 1;
};

}  // namespace wirelet::relay_server
