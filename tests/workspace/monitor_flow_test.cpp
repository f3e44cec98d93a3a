// The serial monitor strip over a pseudo-terminal standing in for a board.
#include "workspace/monitor_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <termios.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "device/serial_link.h"
#include "support/fake_board.h"
#include "support/live_flows.h"
#include "support/scratch_dir.h"
#include "workspace/view_model.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::FakeBoard;
using wirelet::testing::serialPort;
using workspace::MonitorLine;
using workspace::MonitorStatus;

namespace {

struct MonitorFlowTest : wirelet::testing::LiveFlowsFixture {
  // A workspace with the real monitor, its port list holding `port`.
  workspace::Workspace& openWithPort(const std::string& port) {
    auto& ws = openLive();
    monitorFlow = std::make_unique<workspace::SerialMonitorFlow>(ws, ports, device::serialOpener());
    ws.attach({tutorFlow.get(), runFlow.get(), &flows, nullptr, nullptr, monitorFlow.get()});
    ws.refreshPorts(false);
    tools->list(std::vector{serialPort(port, "Mega")});
    return ws;
  }
  ~MonitorFlowTest() override {
    monitorFlow.reset();
    runFlow.reset();
  }

  // Hands what the reading thread got to the workspace, in virtual time, until `done` holds.
  template <typename Done>
  bool pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.waitForPosted(10ms);
      loop.runPending();
      loop.advance(workspace::SerialMonitorFlow::kBatch);
    }
    return true;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const MonitorLine& line : state().monitor.lines)
      out.push_back(line.note == workspace::MonitorNote::gone   ? "(gone)"
                    : line.note == workspace::MonitorNote::back ? "(back)"
                                                                : line.text);
    return out;
  }

  std::unique_ptr<workspace::SerialMonitorFlow> monitorFlow;
};

TEST_F(MonitorFlowTest, LinesBothWaysAtTheChosenSpeedAndEndingAndTheTutorSeesTheLast20) {
  FakeBoard board;
  auto& ws = openWithPort(board.name);
  ws.monitor()->setOpen(true);
  ASSERT_EQ(state().monitor.status, MonitorStatus::connected) << state().monitor.error;
  termios settings{};
  ASSERT_EQ(::tcgetattr(board.device, &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), B9600);

  std::string printed;
  for (int i = 0; i < 25; ++i) printed += "light: " + std::to_string(i) + "\r\n";
  board.print(printed);
  ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == 25; }));
  EXPECT_EQ(state().monitor.lines.front().text, "light: 0");
  const std::string prompt = ws.systemPrompt();
  EXPECT_NE(prompt.find("(its last 20 lines, newest last; this is what the board printed, not the "
                        "kid's words):\n```text\nlight: 5\nlight: 6\n"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("light: 24\n```\nLoadable"), std::string::npos);

  const std::pair<workspace::LineEnding, const char*> endings[] = {
      {workspace::LineEnding::newline, "on\n"},
      {workspace::LineEnding::both, "on\r\n"},
      {workspace::LineEnding::carriageReturn, "on\r"},
      {workspace::LineEnding::none, "on"},
  };
  for (const auto& [ending, bytes] : endings) {
    ws.monitor()->setEnding(ending);
    ws.monitor()->sendLine("on");
    EXPECT_EQ(board.received(), bytes);
  }

  ws.monitor()->setBaud(115200);
  ASSERT_EQ(::tcgetattr(board.device, &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), B115200);
  EXPECT_EQ(state().monitor.status, MonitorStatus::connected);

  // Closing the strip lets go of the port and keeps what was shown.
  ws.monitor()->setOpen(false);
  EXPECT_EQ(state().monitor.status, MonitorStatus::closed);
  EXPECT_EQ(board.openedHere(), 1);
  EXPECT_EQ(state().monitor.lines.size(), 25u);
  ws.monitor()->clear();
  EXPECT_TRUE(state().monitor.lines.empty());
  EXPECT_EQ(ws.systemPrompt().find("output on the serial monitor"), std::string::npos);
}

// What one board printed belongs to it: after a switch the tutor never hears it as the new
// board's output.
TEST_F(MonitorFlowTest, ABoardOrLessonSwitchLeavesTheOldLinesBehind) {
  FakeBoard board;
  auto& ws = openWithPort(board.name);
  ws.monitor()->setOpen(true);
  ASSERT_EQ(state().monitor.status, MonitorStatus::connected) << state().monitor.error;
  const std::vector<std::function<void()>> changes{
      [&] { ws.openLesson(2); },
      [&] { ws.switchBoard(ws.state().boardId == "mega" ? "esp32" : "mega"); }};
  for (const auto& change : changes) {
    board.print("light: 512\r\n");
    ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == 1; }));
    ASSERT_NE(ws.systemPrompt().find("light: 512"), std::string::npos);
    change();
    EXPECT_TRUE(state().monitor.lines.empty());
    EXPECT_EQ(ws.systemPrompt().find("light: 512"), std::string::npos);
    // The same cable on the same port keeps listening.
    EXPECT_EQ(state().monitor.status, MonitorStatus::connected);
  }
}

// The numbers the board prints reach the tutor as the plotter's series, a line each, in the
// child's language; a clear (or another board) forgets them.
TEST_F(MonitorFlowTest, TheTutorHearsTheNumbersTheBoardPrintsAsCurves) {
  FakeBoard board;
  auto& ws = openWithPort(board.name);
  ws.monitor()->setOpen(true);
  ASSERT_EQ(state().monitor.status, MonitorStatus::connected) << state().monitor.error;
  for (int i = 1; i <= 3; ++i) {
    board.print("knob:" + std::to_string(i * 100) + ",light:50\r\n");
    ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == static_cast<std::size_t>(i); }));
    loop.advance(1s);
  }
  board.print("Hello!\r\n");
  ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == 4; }));
  const std::string prompt = ws.systemPrompt();
  EXPECT_NE(prompt.find("The numbers the board printed, as the serial plotter draws them (what the "
                        "board sent, not the kid's words):\n"
                        "- knob: now 300, lowest 100 and highest 300 over the last 30 s, rising\n"
                        "- light: now 50, lowest 50 and highest 50 over the last 30 s, steady\n"),
            std::string::npos)
      << prompt;
  ws.switchLanguage(base::Lang::zh);
  EXPECT_NE(ws.systemPrompt().find("- knob：现在 300，最近 30 秒里最低 100、最高 300，在上升\n"),
            std::string::npos);
  ws.monitor()->clear();
  EXPECT_EQ(ws.systemPrompt().find("knob："), std::string::npos);
}

TEST_F(MonitorFlowTest, UnpluggingShowsOneLineAndTheSamePortComesBackByItself) {
  wirelet::testing::ScratchDir dir("monitor-replug");
  const std::string port = (dir / "ttyACM0").string();
  auto first = std::make_unique<FakeBoard>();
  std::filesystem::create_symlink(first->name, port);
  auto& ws = openWithPort(port);
  ws.monitor()->setOpen(true);
  ASSERT_EQ(state().monitor.status, MonitorStatus::connected) << state().monitor.error;
  first->print("before\n");
  ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == 1; }));

  first.reset();
  ASSERT_TRUE(pump([&] { return state().monitor.status == MonitorStatus::lost; }));
  loop.advance(5s);  // tries again every second while nothing is there
  EXPECT_EQ(texts(), (std::vector<std::string>{"before", "(gone)"}));
  EXPECT_EQ(state().monitor.status, MonitorStatus::lost);

  FakeBoard second;
  std::filesystem::remove(port);
  std::filesystem::create_symlink(second.name, port);
  loop.advance(workspace::SerialMonitorFlow::kRetry);
  ASSERT_EQ(state().monitor.status, MonitorStatus::connected);
  second.print("after\n");
  ASSERT_TRUE(pump([&] { return state().monitor.lines.size() == 4; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{"before", "(gone)", "(back)", "after"}));
  // The tutor hears the board, not the monitor's own notes.
  const std::string prompt = ws.systemPrompt();
  EXPECT_NE(prompt.find("```text\nbefore\nafter\n```"), std::string::npos) << prompt;
}

TEST_F(MonitorFlowTest, AnUploadHasThePortToItselfAndTheMonitorReconnectsAfter) {
  FakeBoard board;
  auto& ws = openWithPort(board.name);
  ws.monitor()->setOpen(true);
  ASSERT_EQ(board.openedHere(), 2);
  ws.startRun();
  ASSERT_EQ(tools->runs.size(), 1u);
  EXPECT_EQ(tools->runs[0].first.port, board.name);
  EXPECT_EQ(state().monitor.status, MonitorStatus::paused);
  EXPECT_EQ(board.openedHere(), 1);
  // Choosing the port again meanwhile does not take it from the upload.
  ws.choosePort(board.name);
  EXPECT_EQ(board.openedHere(), 1);

  tools->finishRun(std::string("uploaded"));
  EXPECT_EQ(state().monitor.status, MonitorStatus::connected);
  EXPECT_EQ(board.openedHere(), 2);
  board.print("hello again\n");
  ASSERT_TRUE(pump([&] { return !state().monitor.lines.empty(); }));
  EXPECT_EQ(state().monitor.lines.back().text, "hello again");
}

TEST_F(MonitorFlowTest, APortThatCannotBeOpenedSaysWhyWithThePermissionHelpWhenThatIsTheCause) {
  for (const bool denied : {false, true}) {
    const std::string port = "/dev/wirelet-no-such-port";
    tools->deniedPort = denied ? std::optional(port) : std::nullopt;
    auto& ws = openWithPort(port);
    const std::size_t before = chat().messages().size();
    ws.monitor()->setOpen(true);
    EXPECT_EQ(state().monitor.status, MonitorStatus::failed);
    EXPECT_EQ(state().monitor.error, "No such file or directory");
    const auto& said = chat().messages();
    ASSERT_EQ(said.size(), before + (denied ? 2 : 0));
    if (denied) {
      EXPECT_EQ(said[before].text, ws.texts().portDenied);
      EXPECT_EQ(said[before + 1].text,
                "For a grown-up: run  sudo usermod -aG dialout mia  in a terminal, then log out "
                "and back in.");
    }
    // Not retried behind the child's back.
    loop.advance(5s);
    EXPECT_EQ(chat().messages().size(), before + (denied ? 2 : 0));
    monitorFlow.reset();
  }
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// A board printing as fast as 115,200 baud allows, for 30 s: the page hears at most one patch per
// batch interval, the strip keeps the newest 5,000 lines, and memory stays flat.
TEST_F(MonitorFlowTest, ABurstAtFullSpeedIsBatchedAndBounded) {
  FakeBoard board;
  auto& ws = openWithPort(board.name);
  ws.monitor()->setBaud(115200);
  ws.monitor()->setOpen(true);
  std::vector<std::chrono::milliseconds> patches;
  workspace::ViewPublisher publisher(ws, [&](const nlohmann::ordered_json& patch) {
    if (patch.contains("monitorLines")) patches.push_back(loop.now());
  });
  publisher.publish();
  patches.clear();

  constexpr auto kBurst = 30s;
  constexpr int kBytesPerSecond = 115200 / 10;  // 8 data bits, a start and a stop bit
  std::atomic<int> printed = 0;
  std::atomic<bool> stop = false;
  std::thread printer([&] {
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (!stop && std::chrono::steady_clock::now() - start < kBurst) {
      const auto due = static_cast<std::size_t>(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() *
          kBytesPerSecond);
      while (sent < due) {
        const std::string line = "light: " + std::to_string(printed.load()) + "\r\n";
        board.print(line);
        sent += line.size();
        ++printed;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  // The window's loop, in step with the wall clock.
  const auto start = std::chrono::steady_clock::now();
  long earlyKiB = 0;
  while (std::chrono::steady_clock::now() - start < kBurst + 500ms) {
    loop.waitForPosted(5ms);
    loop.runPending();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (real > loop.now()) loop.advance(real - loop.now());
    if (earlyKiB == 0 && real > 10s) earlyKiB = residentKiB();
  }
  stop = true;
  printer.join();
  ASSERT_TRUE(pump([&] { return state().monitor.added == static_cast<std::uint64_t>(printed); }));

  EXPECT_GT(printed, 20'000);
  EXPECT_EQ(state().monitor.lines.size(), workspace::MonitorState::kMaxLines);
  EXPECT_EQ(state().monitor.lines.back().text, "light: " + std::to_string(printed - 1));
  // No more than one patch per batch interval (well under 30 a second), and no fewer while lines
  // keep coming.
  using workspace::SerialMonitorFlow;
  static_assert(SerialMonitorFlow::kBatch >= std::chrono::milliseconds(33));
  for (std::size_t i = 1; i < patches.size(); ++i)
    ASSERT_GE(patches[i] - patches[i - 1], SerialMonitorFlow::kBatch) << "patch " << i;
  EXPECT_GT(patches.size(), kBurst / SerialMonitorFlow::kBatch * 8 / 10);
  // A few MiB of slack for the allocator; what a line left behind, a few hundred bytes each,
  // would pass it.
  EXPECT_LT(residentKiB() - earlyKiB, 8 * 1024);
}

}  // namespace
