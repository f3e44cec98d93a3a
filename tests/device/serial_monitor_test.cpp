/*
 * Checks how serial text becomes lines, first in the splitter alone and then through a monitor
 * opened on a fake board. The splitter gets its text in pieces and hands back the lines each piece
 * completes. The monitor reports through two callbacks, which store lines and close reasons under
 * one mutex and wake the waiting test. Each test that opens a port ends the monitor by resetting
 * its pointer, then looks at what was reported.
 */
#include "device/serial_monitor.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/fake_board.h"

using namespace std::chrono_literals;
using wirelet::device::LineSplitter;
using wirelet::device::SerialMonitor;
using Lines = std::vector<std::string>;
using wirelet::testing::FakeBoard;

TEST(LineSplitter, EveryLineEndingEndsOneLineHoweverThePiecesFall) {
  // The pieces of a case go in order through one splitter, so what it remembers between them
  // counts: after "a\r" the "\n" that opens the next piece must not add an empty line. In
  // "\n\r\n\r" the middle two signs are one ending, which makes three empty lines, not four.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    Lines lines;
  } cases[] = {
      {"\\n", {"a\nb\n"}, {"a", "b"}},
      {"\\r\\n, split between pieces", {"a\r", "\nb\r\n"}, {"a", "b"}},
      {"a lone \\r", {"a\rb\r"}, {"a", "b"}},
      {"empty lines stay", {"\n\r\n\r"}, {"", "", ""}},
      {"an unfinished line waits", {"abc"}, {}},
      {"a line too long is cut", {std::string(LineSplitter::kMaxLine + 1, 'x') + "\n"},
       {std::string(LineSplitter::kMaxLine, 'x'), "x"}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    Lines lines;
    for (const auto& piece : c.pieces)
      for (auto& line : splitter.feed(piece)) lines.push_back(std::move(line));
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

namespace {

// The callbacks keep a pointer to this object, so it must outlive the monitor; the tests declare
// it first, as locals are destroyed in reverse order.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  Lines lines;
  std::vector<std::string> closes;

  SerialMonitor::Callbacks callbacks() {
    return {.line =
                [this](std::string line) {
                  std::lock_guard lock(mutex);
                  lines.push_back(std::move(line));
                  changed.notify_all();
                },
            .closed =
                [this](std::string why) {
                  std::lock_guard lock(mutex);
                  closes.push_back(std::move(why));
                  changed.notify_all();
                }};
  }
  // The condition runs with the mutex held, so it may read the lists but must not lock again.
  // False means five seconds passed without it holding.
  template <typename Done>
  bool waitFor(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, done);
  }
};

}  // namespace

TEST(SerialMonitor, LinesBothWaysAtTheChosenSpeedAndOneLineWhenTheBoardGoes) {
  FakeBoard board;
  Heard heard;
  auto monitor = SerialMonitor::open(board.name, 115200, heard.callbacks());
  ASSERT_TRUE(monitor.has_value()) << monitor.error();
  termios settings{};
  ASSERT_EQ(::tcgetattr(board.device, &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), B115200);

  // The second line is cut inside its number, so "light: 4" must wait for "80" instead of arriving
  // as a line of its own.
  board.print("light: 512\r\nlight: 4");
  board.print("80\r\n");
  ASSERT_TRUE(heard.waitFor([&] { return heard.lines.size() == 2; }));
  EXPECT_EQ(heard.lines, (Lines{"light: 512", "light: 480"}));

  ASSERT_TRUE((*monitor)->send("on\n").has_value());
  EXPECT_EQ(board.received(), "on\n");

  // Unplugged: the other side goes away.
  board.unplug();
  ASSERT_TRUE(heard.waitFor([&] { return !heard.closes.empty(); }));
  // Closing after the unplug must not report a second time.
  monitor->reset();
  EXPECT_EQ(heard.closes.size(), 1u);
}

TEST(SerialMonitor, ClosingLetsGoOfThePortAtOnceAndReportsNothing) {
  FakeBoard board;
  Heard heard;
  auto monitor = SerialMonitor::open(board.name, 9600, heard.callbacks());
  ASSERT_TRUE(monitor.has_value()) << monitor.error();
  const auto start = std::chrono::steady_clock::now();
  monitor->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  board.print("late\n");
  // Gives a late callback time to show up before the lists are checked.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(heard.mutex);
  EXPECT_TRUE(heard.lines.empty());
  EXPECT_TRUE(heard.closes.empty());
}

TEST(SerialMonitor, APortThatCannotBeOpenedSaysWhy) {
  Heard heard;
  const auto monitor = SerialMonitor::open("/dev/wirelet-no-such-port", 9600, heard.callbacks());
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error(), "No such file or directory");
}
