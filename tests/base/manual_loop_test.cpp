/*
 * Drives a loop whose clock moves only when a test calls advance(), so timer order and due times
 * can be checked without real waiting. Posted tasks are separate: they wait for runPending().
 */
#include "base/manual_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace std::chrono_literals;
using wirelet::base::ManualLoop;

TEST(ManualLoop, TimersFireInDueOrderOnlyWhenTheClockReachesThem) {
  ManualLoop loop;
  std::string fired;
  loop.after(700ms, [&] { fired += "b"; });
  loop.after(100ms, [&] { fired += "a"; });
  loop.after(700ms, [&] { fired += "c"; });  // same moment: set later, fires later

  loop.advance(99ms);
  EXPECT_EQ(fired, "");
  loop.advance(1ms);
  EXPECT_EQ(fired, "a");
  // 99 + 1 + 600 ms brings the clock to exactly 700, so a timer due at that very moment must fire.
  loop.advance(600ms);
  EXPECT_EQ(fired, "abc");
  EXPECT_EQ(loop.now(), 700ms);
}

TEST(ManualLoop, CancelledTimersNeverFireAndCancellingTwiceIsHarmless) {
  ManualLoop loop;
  int fired = 0;
  const auto id = loop.after(10ms, [&] { ++fired; });
  loop.cancel(id);
  loop.cancel(id);
  // An id that no timer here was given must be ignored as well.
  loop.cancel(12345);
  loop.advance(1s);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(ManualLoop, TimerSetByATimerSeesTheClockAtItsOwnDueTime) {
  ManualLoop loop;
  std::vector<long> at;
  loop.after(100ms, [&] {
    at.push_back(loop.now().count());
    loop.after(50ms, [&] { at.push_back(loop.now().count()); });
  });
  loop.advance(1s);
  EXPECT_EQ(at, (std::vector<long>{100, 150}));
}

TEST(ManualLoop, TasksPostedFromWorkerThreadsRunOnlyWhenTheLoopRuns) {
  ManualLoop loop;
  int ran = 0;
  std::thread worker([&] { loop.post([&] { ++ran; }); });
  // Joining first makes sure the task is already posted, so a count of 0 means it waits for the
  // loop.
  worker.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(loop.runPending(), 1u);
  EXPECT_EQ(ran, 1);
}
