#include "platform/glib_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <algorithm>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {
// Runs the default main context until `done` or a generous bound passes.
void spinUntil(const bool& done) {
  const gint64 giveUp = g_get_monotonic_time() + 5'000'000;
  while (!done && g_get_monotonic_time() < giveUp) g_main_context_iteration(nullptr, TRUE);
}
}  // namespace

TEST(GlibLoop, RunsTimersInOrderSkipsCancelledOnesAndTakesPostsFromAnyThread) {
  wirelet::platform::GlibLoop loop;
  std::string order;
  bool done = false;
  const auto start = loop.now();
  loop.after(30ms, [&] { order += "b"; });
  const auto cancelled = loop.after(10ms, [&] { order += "x"; });
  loop.after(5ms, [&] { order += "a"; });
  loop.after(60ms, [&] {
    order += "c";
    done = true;
  });
  loop.cancel(cancelled);
  std::thread worker([&] { loop.post([&] { order += "p"; }); });
  worker.join();
  spinUntil(done);
  // The post from the other thread runs once, whenever it arrives (a loaded machine may take
  // longer than the first timer to start the thread); the timers run in their order.
  EXPECT_EQ(std::count(order.begin(), order.end(), 'p'), 1) << order;
  std::erase(order, 'p');
  EXPECT_EQ(order, "abc");
  EXPECT_GE(loop.now() - start, 60ms);
}

TEST(GlibLoop, CancellingAFiredTimerIsHarmless) {
  wirelet::platform::GlibLoop loop;
  bool done = false;
  const auto id = loop.after(1ms, [&] { done = true; });
  spinUntil(done);
  loop.cancel(id);  // must not remove some other source
  bool again = false;
  loop.after(1ms, [&] { again = true; });
  spinUntil(again);
  EXPECT_TRUE(again);
}

TEST(GlibLoop, AFailingTaskIsAbandonedAndTheLoopGoesOn) {
  wirelet::platform::GlibLoop loop;
  bool done = false;
  ::testing::internal::CaptureStderr();
  loop.post([] { throw std::runtime_error("disk full"); });
  loop.after(1ms, [] { throw 42; });
  loop.after(5ms, [&] { done = true; });
  spinUntil(done);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(done);
  EXPECT_NE(said.find("an operation stopped: disk full"), std::string::npos) << said;
}
