#pragma once

#include <chrono>
#include <functional>

#include "base/manual_loop.h"

namespace wirelet::testing {

// Runs what other threads hand to the loop until `done` holds, for at most `patience` of real
// time. The loop's own clock does not move.
inline bool pumpUntil(base::ManualLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  loop.runPending();
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    loop.waitForPosted(std::min(left, std::chrono::milliseconds(50)));
    loop.runPending();
  }
  return true;
}

}  // namespace wirelet::testing
