#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "base/event_loop.h"

namespace wirelet::workspace {

// Calls `flush` on the loop at most once every `period`: a batch asked for after a quiet spell
// goes out at once, one asked for sooner waits for the period to end.
class BatchTimer {
 public:
  BatchTimer(base::EventLoop& loop, std::chrono::milliseconds period, std::function<void()> flush)
      : loop_(loop), period_(period), last_(-period), flush_(std::move(flush)) {}
  ~BatchTimer() { cancel(); }
  BatchTimer(const BatchTimer&) = delete;
  BatchTimer& operator=(const BatchTimer&) = delete;

  void schedule() {
    if (timer_ != 0) return;
    const auto due = last_ + period_ - loop_.now();
    timer_ = loop_.after(std::max(due, std::chrono::milliseconds(0)), [this] {
      timer_ = 0;
      flush_();
    });
  }
  // A batch goes out now: one still waiting is dropped and the period starts again.
  void flushed() {
    cancel();
    last_ = loop_.now();
  }
  void cancel() {
    loop_.cancel(timer_);
    timer_ = 0;
  }

 private:
  base::EventLoop& loop_;
  std::chrono::milliseconds period_;
  std::chrono::milliseconds last_;
  std::function<void()> flush_;
  base::TimerId timer_ = 0;
};

}  // namespace wirelet::workspace
