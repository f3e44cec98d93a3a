#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/event_loop.h"

namespace wirelet::base {

// Waits for whichever comes first: `operation` reporting its result, or `limit` passing. The first
// one reaches `done`; the other is ignored. The operation is not stopped when time runs out; its
// late result is dropped. `onTimeout` makes the result that stands for running out of time.
template <typename Result>
void withTimeout(EventLoop& loop, std::chrono::milliseconds limit,
                 std::function<void(std::function<void(Result)>)> operation,
                 std::function<Result()> onTimeout, std::function<void(Result)> done) {
  struct Race {
    std::function<void(Result)> done;
    TimerId timer = 0;
    bool settled = false;
  };
  auto race = std::make_shared<Race>();
  race->done = std::move(done);
  race->timer = loop.after(limit, [race, onTimeout = std::move(onTimeout)] {
    if (std::exchange(race->settled, true)) return;
    race->done(onTimeout());
  });
  operation([race, &loop](Result result) {
    if (std::exchange(race->settled, true)) return;
    // The timer has nothing left to decide.
    loop.cancel(race->timer);
    race->done(std::move(result));
  });
}

}  // namespace wirelet::base
