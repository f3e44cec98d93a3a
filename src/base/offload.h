#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/event_loop.h"

namespace wirelet::base {

// Runs blocking work on a thread of its own and hands the result back to the loop's thread.
// The work must not touch state owned by the loop's thread. When the Offload is destroyed while
// work is still running, that work finishes on its own and its result is dropped.
class Offload {
 public:
  explicit Offload(EventLoop& loop) : gate_(std::make_shared<Gate>(&loop)) {}
  ~Offload() {
    std::lock_guard lock(gate_->mutex);
    gate_->loop = nullptr;
  }
  Offload(const Offload&) = delete;
  Offload& operator=(const Offload&) = delete;

  // `work` runs on a new thread; `done` runs later on the loop's thread with its result.
  template <typename Work, typename Done>
  void run(Work work, Done done) {
    std::thread([gate = gate_, work = std::move(work), done = std::move(done)]() mutable {
      auto result = work();
      std::lock_guard lock(gate->mutex);
      if (gate->loop == nullptr) return;
      gate->loop->post([done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      });
    }).detach();
  }

 private:
  struct Gate {
    explicit Gate(EventLoop* l) : loop(l) {}
    std::mutex mutex;
    EventLoop* loop;
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace wirelet::base
