/*
 * Drives the Run flow from port listing to finished build, with fakes for the tools, the tutor's
 * gateway and the clock. A test acts on the workspace, then answers the recorded request itself
 * with tools->list(), tools->finishRun() or a build's callback, so nothing moves on until the test
 * says so. A listing has to be answered before a port can be chosen, and a run started without
 * ports waits for one. Results are read from the shared workspace state and the chat; a failed
 * build may go on to a tutor request in gateway->calls.
 */
#include "workspace/run_flow.h"

#include <gtest/gtest.h>

#include "support/live_flows.h"
#include "workspace/workspace.h"
#include "workspace/view_model.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::serialPort;
using workspace::Role;
using workspace::RunState;

namespace {

struct RunFlowTest : wirelet::testing::LiveFlowsFixture {
  // A fresh workspace whose listing found a board, with a run started on it.
  workspace::Workspace& runOnListedBoard() {
    // The listing is answered before startRun(), so the port is already chosen and the build is
    // requested at once, with no second listing. The quiet refresh, with false, is the one nobody
    // asked for.
    auto& ws = openLive();
    ws.refreshPorts(false);
    tools->list(std::vector{serialPort("/dev/ttyACM0", "Mega")});
    ws.startRun();
    return ws;
  }
};

// None has a board name, so nothing marks one as the likely board and the first is used until the
// child picks.
const std::vector<ports::PortInfo> kThreeUnknown = {
    serialPort("/dev/ttyUSB0"), serialPort("/dev/ttyUSB1"), serialPort("/dev/ttyS4")};

// With a single recognised board there is nothing to ask: it is chosen straight away and the
// message gives its name and address.
TEST_F(RunFlowTest, OneRecognisedBoardAtStartIsChosenAndNamed) {
  auto& ws = openLive();
  ws.start();
  ASSERT_EQ(tools->listings.size(), 1u);
  tools->list(std::vector{serialPort("/dev/ttyACM0", "Arduino Mega or Mega 2560")});
  EXPECT_EQ(state().port, "/dev/ttyACM0");
  EXPECT_FALSE(state().awaitingPortPick);
  EXPECT_EQ(lastText(), "✅ Found your board on Arduino Mega or Mega 2560 — /dev/ttyACM0.");
}

// A pick is handled by the app itself. The number shows up in the chat as the child's message,
// followed by the app's answer, and the tutor is never called.
TEST_F(RunFlowTest, SeveralPortsAreNumberedAndAPickedNumberChoosesOne) {
  auto& ws = openLive();
  ws.start();
  tools->list(kThreeUnknown);
  // The first port is in use already while the question is open, so ignoring the question still
  // leaves a port to run on.
  EXPECT_EQ(state().port, "/dev/ttyUSB0");
  EXPECT_TRUE(state().awaitingPortPick);
  EXPECT_EQ(lastText(),
            "I found these ports — reply with a number to pick the one your board is on:\n"
            "1) /dev/ttyUSB0  ← using this\n2) /dev/ttyUSB1\n3) /dev/ttyS4\n4) 🖥 Virtual board");
  EXPECT_FALSE(chat().messages().back().md);

  // Numbers count from 1, so 3 is the last of the three real ports; 4 would be the virtual board.
  send("3");
  EXPECT_EQ(state().port, "/dev/ttyS4");
  EXPECT_FALSE(state().awaitingPortPick);
  const auto& m = chat().messages();
  EXPECT_EQ(m[m.size() - 2].text, "3");
  EXPECT_EQ(m[m.size() - 2].role, Role::user);
  EXPECT_EQ(lastText(), "Got it — I'll use /dev/ttyS4.");
  EXPECT_TRUE(gateway->calls.empty());
  // An answered pick empties the input box, as a message to the tutor would need it to be as well.
  EXPECT_EQ(state().input, "");
}

// The list has four entries, so 5 is the first number past it and 0 the last before it. "2a" and "
// 2 x" show that the whole answer has to be a number, not just its start, and the twenty nines
// don't fit in 64 bits, so the reading must cope with overflow. Each goes to the tutor as an
// ordinary message and leaves the port alone.
TEST_F(RunFlowTest, OutOfRangeOrNonDigitAnswersGoToTheTutor) {
  for (const char* typed : {"5", "0", "2a", " 2 x", "99999999999999999999"}) {
    SCOPED_TRACE(typed);
    auto& ws = openLive();
    ws.start();
    tools->list(kThreeUnknown);
    // Calls from earlier rounds stay recorded, so the check is for one more than before, not for
    // exactly one.
    const std::size_t before = gateway->calls.size();
    send(typed);
    EXPECT_EQ(gateway->calls.size(), before + 1);
    EXPECT_EQ(state().port, "/dev/ttyUSB0");
    // Ends the turn, so that no request is left open when the next round makes a new workspace.
    gateway->reply("ok");
  }
}

// The recognised board is second in the list and still the one chosen. The list keeps the order of
// the listing; only the marks tell which entry was recognised and which is in use. With two real
// ports the child is asked even so.
TEST_F(RunFlowTest, AListWithARecognisedBoardMarksItAndChoosesIt) {
  auto& ws = openLive();
  ws.refreshPorts(true);
  tools->list(std::vector{serialPort("/dev/cu.usbserial-10"),
                          serialPort("/dev/cu.usbmodem1101", "Arduino Mega or Mega 2560")});
  EXPECT_EQ(lastText(),
            "I found these ports — reply with a number to pick the one your board is on:\n"
            "1) /dev/cu.usbserial-10\n"
            "2) Arduino Mega or Mega 2560 — /dev/cu.usbmodem1101 ✓  ← using this\n"
            "3) 🖥 Virtual board");
  EXPECT_EQ(state().port, "/dev/cu.usbmodem1101");
}

TEST_F(RunFlowTest, NoPortsRemindOnlyWhenAsked) {
  // The ESP32 has no virtual board to fall back on.
  auto& ws = openLive();
  ws.switchBoard("esp32");
  ws.start();
  // Taken after start(), so whatever that put into the chat doesn't count; an empty listing at the
  // start must add nothing to it.
  const std::size_t count = chat().messages().size();
  tools->list(std::vector<ports::PortInfo>{});
  EXPECT_EQ(chat().messages().size(), count);
  // True means the child asked, and the same empty listing now gets a reminder.
  ws.refreshPorts(true);
  tools->list(std::vector<ports::PortInfo>{});
  EXPECT_EQ(lastText(),
            "I don't see a board yet — plug it in with the USB cable, then tap ↻ next to the port "
            "menu.");
  // A failed listing keeps what was there and says nothing.
  ws.refreshPorts(true);
  tools->list(kThreeUnknown);
  ws.choosePort("/dev/ttyS4");
  const std::size_t after = chat().messages().size();
  ws.refreshPorts(true);
  tools->list(std::unexpected("board list failed"));
  // Equal to the plain three ports, with no virtual entry at the end, because the board is the
  // ESP32.
  EXPECT_EQ(state().ports, kThreeUnknown);
  EXPECT_EQ(state().port, "/dev/ttyS4");
  EXPECT_EQ(chat().messages().size(), after);
  // Only listed addresses can be chosen.
  ws.choosePort("/dev/evil");
  EXPECT_EQ(state().port, "/dev/ttyS4");
}

// With no ports known, startRun() asks for a listing first and carries on by itself once the
// answer is in. Until then the state doesn't count as running.
TEST_F(RunFlowTest, RunWithoutPortsListsFirstThenBuildsOnTheChosenPort) {
  auto& ws = openLive();
  // The last sketch's numbers on the plotter.
  const std::vector<std::string> printed{"knob:300"};
  ws.plot().addLines(printed, 0, 10);
  ASSERT_EQ(ws.plot().data().series().size(), 1u);
  ws.startRun();
  ASSERT_EQ(tools->listings.size(), 1u);
  EXPECT_FALSE(state().running());
  tools->list(std::vector{serialPort("/dev/ttyACM0", "Arduino Mega or Mega 2560")});
  EXPECT_TRUE(ws.plot().data().series().empty()) << "a new run starts a fresh plot";
  ASSERT_EQ(tools->runs.size(), 1u);
  // The request takes everything about the board from the workspace's current one, and the code
  // from the editor state at that moment.
  const ports::RunRequest& request = tools->runs[0].first;
  EXPECT_EQ(request.port, "/dev/ttyACM0");
  EXPECT_EQ(request.fqbn, ws.board().fqbn);
  EXPECT_EQ(request.core, ws.board().core);
  EXPECT_EQ(request.coreIndexUrl, ws.board().coreIndexUrl);
  EXPECT_EQ(request.code, state().code);
  const auto& m = chat().messages();
  // The listing's message comes before the build's, so the child reads which board was found and
  // then what is happening to it.
  EXPECT_EQ(m[m.size() - 2].text,
            "✅ Found your board on Arduino Mega or Mega 2560 — /dev/ttyACM0.");
  EXPECT_EQ(lastText(), "Okay — compiling and flashing it, give me a few seconds…");
  EXPECT_TRUE(state().running());
  // Only a placeholder; the tool's own output replaces it when the run ends.
  EXPECT_EQ(state().runLog, "⏳…");
  EXPECT_EQ(state().runState, RunState::running);

  // Three one-second ticks make the elapsed time of 3 checked below.
  loop.advance(3s);
  tools->finishRun(std::string("Sketch uses 1 byte.\n"));
  EXPECT_EQ(state().runLog, "Sketch uses 1 byte.\n");
  EXPECT_EQ(state().runState, RunState::done);
  EXPECT_EQ(lastText(), "✅ Done — go look at your board! 🎉");
  EXPECT_FALSE(state().running());
  EXPECT_EQ(state().elapsed, 3);
  loop.advance(5s);
  EXPECT_EQ(state().elapsed, 3);  // the counter stopped with the run
}

// The run ends at the empty listing, with a hint that names ▶ Run instead of the ↻ button, since
// that is what the child just pressed.
TEST_F(RunFlowTest, RunWithNoBoardAnywhereBuildsNothing) {
  auto& ws = openLive();
  ws.switchBoard("esp32");
  ws.startRun();
  tools->list(std::vector<ports::PortInfo>{});
  EXPECT_EQ(lastText(),
            "I don't see a board yet — plug it in with the USB cable, then press ▶ Run 🙂");
  EXPECT_TRUE(tools->runs.empty());
  EXPECT_FALSE(state().running());
}

// The second start comes while the first still waits for its listing, when running() isn't true
// yet, so both ask for ports. The first answer starts the build, and the second must notice that
// one is under way.
TEST_F(RunFlowTest, TwoQuickStartsBuildOnce) {
  auto& ws = openLive();
  ws.startRun();
  ws.startRun();
  ASSERT_EQ(tools->listings.size(), 2u);
  tools->list(std::vector{serialPort("/dev/ttyACM0", "Mega")});
  tools->list(std::vector{serialPort("/dev/ttyACM0", "Mega")});
  EXPECT_EQ(tools->runs.size(), 1u);
  ws.startRun();  // while running
  EXPECT_EQ(tools->runs.size(), 1u);
}

// A failed build leads to a tutor turn on its own. The run is over by then, but the chat is busy
// until the tutor has replied.
TEST_F(RunFlowTest, AFailedBuildShowsTheLogAndTheTutorExplainsIt) {
  // The explanation is asked for the child's own age.
  storage->items["child.profile"] = R"({"name":"Mia","age":10})";
  // The profile has to be in storage before this opens the workspace; its age, 10, turns up in the
  // request further down.
  runOnListedBoard();
  const std::string log = "sketch.ino:3: error: expected ';'\n❌ Compile failed (exit 1).";
  tools->finishRun(std::unexpected(log));
  // The mark is put in front of the whole log, even though this log has a ❌ line of its own.
  EXPECT_EQ(state().runLog, "❌ " + log);
  EXPECT_EQ(state().runState, RunState::error);
  EXPECT_FALSE(state().running());
  const auto& m = chat().messages();
  EXPECT_EQ(m[m.size() - 2].text, "Hmm, something went wrong. Let me take a look…");
  EXPECT_EQ(m.back().text, "🔎 Asking your helper what went wrong…");
  EXPECT_EQ(m.back().role, Role::system) << "the app asks, not the child";
  // The editor marks the line the error names.
  EXPECT_EQ(workspace::ViewModelBuilder().build(*wsPtr)["errorLines"], nlohmann::ordered_json::parse("[3]"));
  ASSERT_EQ(gateway->calls.size(), 1u);
  // The tutor gets the log as the tool wrote it, without the mark added for the run log.
  EXPECT_EQ(gateway->last().request.messages.back().content,
            "I tried to compile my Arduino sketch and got this error. Explain in simple words for "
            "a 10-year-old what's wrong and how to fix it:\n\n" +
                log);
  EXPECT_TRUE(state().busy);
  gateway->reply("You forgot a semicolon!");
  EXPECT_EQ(lastText(), "You forgot a semicolon!");
}

// No change to the sketch would help in these cases, so asking the tutor would only waste a turn.
// Which advice is given depends on the port being denied, and for missing tools on the board: the
// Mega can use the system's packages, while the ESP32 needs arduino-cli.
TEST_F(RunFlowTest, WhatOnlyAGrownUpCanFixIsToldToThemInsteadOfAnExplanation) {
  const std::string avrMissing =
      "For a grown-up: to build for the Mega, install the system's Arduino tools once —  sudo apt "
      "install arduino-builder arduino-core-avr gcc-avr avr-libc avrdude  — or put Arduino's "
      "arduino-cli next to Wirelet, in /usr/local/bin or anywhere on PATH.";
  const struct {
    const char* what;
    bool denied;
    std::string board;
    std::string error;
    std::vector<std::string> told;  // after "Hmm, something went wrong…"
  } cases[] = {
      {"the port may not be opened",
       true,
       "mega",
       "▶ Uploading to /dev/ttyACM0 …\navrdude: ser_open(): can't open device \"/dev/ttyACM0\": "
       "Permission denied\n\n❌ Upload failed.",
       {"🔒 Your computer needs a grown-up to allow Wirelet to use the board's port — just once.",
        "For a grown-up: run  sudo usermod -aG dialout mia  in a terminal, then log out and back "
        "in."}},
      {"no tools for the Mega", false, "mega", "arduino-cli not found: No such file or directory",
       {avrMissing}},
      {"no arduino-cli for the ESP32",
       false,
       "esp32",
       "arduino-cli not found: No such file or directory",
       {"For a grown-up: to build for the ESP32, Wirelet needs Arduino's arduino-cli. Put it next "
        "to Wirelet, in /usr/local/bin or anywhere on PATH (arduino.github.io/arduino-cli), then "
        "press ▶ Run again — the board support installs itself the first time."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in each round, or the denied port of the first case would carry over to the others.
    tools->deniedPort = c.denied ? std::optional<std::string>("/dev/ttyACM0") : std::nullopt;
    auto& ws = openLive();
    ws.switchBoard(c.board);
    ws.refreshPorts(false);
    tools->list(std::vector{serialPort("/dev/ttyACM0", "Mega")});
    ws.startRun();
    // Counted after startRun(), so the message about compiling is already in. The next one, at
    // `before`, is "Hmm, something went wrong…", and what the grown-up is told starts one later.
    const std::size_t before = chat().messages().size();
    tools->finishRun(std::unexpected(c.error));
    EXPECT_EQ(state().runLog, "❌ " + c.error);  // the tool's own words stay in the log
    std::vector<std::string> told;
    for (std::size_t i = before + 1; i < chat().messages().size(); ++i)
      told.push_back(chat().messages()[i].text);
    // The lists are compared whole, so an extra message, such as the one about asking the helper,
    // would fail here too.
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(gateway->calls.empty());  // no tutor turn about it
  }
}

// Running out of time is no compile error, so there is nothing for the tutor to explain. The child
// gets a hint about cable and port, in the chat and, with a mark in front, in the run log.
TEST_F(RunFlowTest, ARunPastItsLimitStopsWithoutAnExplanation) {
  auto& ws = runOnListedBoard();
  loop.advance(240s);
  const std::string uiTimeout =
      "Hmm, that took too long so I stopped it. Check the USB cable and the port, then try ▶ Run "
      "again 🙂";
  EXPECT_EQ(state().runLog, "⏱️ " + uiTimeout);
  EXPECT_EQ(lastText(), uiTimeout);
  EXPECT_EQ(state().runState, RunState::error);
  EXPECT_FALSE(state().running());
  EXPECT_EQ(state().elapsed, 239);  // the last tick and the limit fall together; the limit wins
  EXPECT_TRUE(gateway->calls.empty());
  // The host's late answer is ignored, and a new run may start.
  const auto messages = chat().messages();
  tools->finishRun(std::string("late log"));
  EXPECT_EQ(chat().messages(), messages);
  // The port is still chosen, so the second build is requested without a new listing.
  ws.startRun();
  EXPECT_EQ(tools->runs.size(), 2u);
}

// The hint follows the elapsed seconds in steps of fifteen: 14 still shows the first, 15 the
// second, and both 45 and 50 the fourth. The view is built again at each moment, since it is a
// snapshot of the state.
TEST_F(RunFlowTest, TheRunBarHintMovesOnEveryFifteenSeconds) {
  auto& ws = runOnListedBoard();
  workspace::ViewModelBuilder builder;
  const auto& hints = ws.texts().runHints;
  const std::vector<std::pair<int, std::string>> expected = {
      {0, std::string(hints[0])},  {14, std::string(hints[0])}, {15, std::string(hints[1])},
      {30, std::string(hints[2])}, {45, std::string(hints[3])}, {50, std::string(hints[3])}};
  int at = 0;
  for (const auto& [second, hint] : expected) {
    // The table holds seconds since the start but the clock moves by steps, so 14 and then 15
    // means 14 s and 1 s more.
    loop.advance(std::chrono::seconds(second - at));
    at = second;
    const auto vm = builder.build(ws);
    EXPECT_EQ(vm["runBar"]["hint"], hint) << second;
    EXPECT_EQ(vm["runBar"]["elapsed"], std::to_string(second) + "s");
    EXPECT_TRUE(vm["toolbar"]["runDisabled"].get<bool>());
  }
  tools->finishRun(std::string("ok"));
  // The bar goes away entirely when the run ends.
  EXPECT_TRUE(builder.build(ws)["runBar"].is_null());
}

// With the tools off, neither start() nor startRun() may ask them for anything; pressing Run
// leaves an explanation in the log and a system message in the chat.
TEST_F(RunFlowTest, WithoutAToolchainRunOnlyExplainsTheWebPreview) {
  tools->on = false;
  auto& ws = openLive();
  ws.start();
  EXPECT_TRUE(tools->listings.empty());
  ws.startRun();
  EXPECT_TRUE(tools->listings.empty());
  EXPECT_TRUE(tools->runs.empty());
  EXPECT_EQ(state().runLog, ws.texts().webPreview);
  EXPECT_EQ(lastText(),
            "(You can't flash in the web preview; in the desktop app, ▶ Run really uploads to the "
            "board.)");
  EXPECT_EQ(chat().messages().back().role, Role::system);
}

// A virtual board that records what the run flow asks of it.
struct RecordingVirtualBoard final : workspace::VirtualBoard {
  void start(std::string elf) override { started.push_back(std::move(elf)); }
  void stop() override { ++stops; }
  // Presses and slides are ignored, as these tests look only at when a sketch is started and
  // stopped.
  void press(int, bool) override {}
  void slide(int, int) override {}
  std::optional<tutor::VirtualBoardReport> report() const override { return std::nullopt; }
  std::vector<std::string> started;
  // Counts every stop() call, also when no sketch is running, so the tests compare it with an
  // earlier value.
  int stops = 0;
};

// Adds a virtual board to the run tests, so that a build for it can be followed up to the start of
// the sketch.
struct VirtualRunTest : RunFlowTest {
  workspace::Workspace& openWithVirtualBoard() {
    auto& ws = openLive();
    // Attaches the fixture's own flows once more, now with the board in the last place; the parts
    // these tests don't use are null.
    ws.attach({tutorFlow.get(), runFlow.get(), &flows, nullptr, nullptr, nullptr, &board});
    return ws;
  }
  RecordingVirtualBoard board;
};

// Follows one workspace through a good build, a failed one and changes of lesson and board. Each
// part starts from the state the one before left behind.
TEST_F(VirtualRunTest, WithNoBoardPluggedInTheMegaRunsOnTheVirtualBoard) {
  auto& ws = openWithVirtualBoard();
  ws.start();
  tools->list(std::vector<ports::PortInfo>{});
  // The virtual board is an entry in the port list with "virtual" as its address. Being the only
  // one, it is chosen without a question, and the message leaves its address out.
  EXPECT_EQ(state().port, "virtual");
  EXPECT_EQ(lastText(), "✅ Found your board on 🖥 Virtual board.");
  EXPECT_EQ(workspace::ViewModelBuilder().build(ws)["toolbar"]["options"],
            nlohmann::ordered_json::parse(R"([{"value":"virtual","text":"🖥 Virtual board"}])"));

  ws.startRun();
  // Builds for the virtual board are requested apart from uploads and carry no port.
  ASSERT_EQ(tools->simBuilds.size(), 1u);
  EXPECT_TRUE(tools->runs.empty()) << "nothing is uploaded";
  EXPECT_EQ(tools->simBuilds[0].first.port, std::nullopt);
  EXPECT_EQ(tools->simBuilds[0].first.code, state().code);
  EXPECT_EQ(lastText(), "Okay — compiling it for the virtual board, give me a few seconds…");
  // The second half of the recorded pair is the flow's callback, so calling it is how the test
  // finishes the build. The ELF path goes on to the board's start(), and a line about running is
  // added below the tool's log.
  tools->simBuilds[0].second(ports::SimulationBuild{"/tmp/b/sketch.ino.elf", "Sketch uses 1 byte."});
  EXPECT_EQ(state().runLog, "Sketch uses 1 byte.\n▶ Running on the virtual board");
  EXPECT_EQ(lastText(), "🖥 It's running on the virtual board — watch the circuit! 👀");
  EXPECT_FALSE(state().running()) << "the chat stays open while the board runs";
  EXPECT_EQ(board.started, std::vector<std::string>{"/tmp/b/sketch.ino.elf"});

  // Run again: the running sketch stops first, then the new build starts.
  const int stops = board.stops;
  ws.startRun();
  EXPECT_EQ(board.stops, stops + 1);
  // The old sketch was stopped when this build began, so after the failure nothing is running, and
  // the error goes to the tutor as it does for a real board.
  tools->simBuilds[1].second(std::unexpected(std::string("sketch.ino:3: error: expected ';'")));
  EXPECT_EQ(board.started.size(), 1u) << "a failed build starts nothing";
  EXPECT_EQ(state().runState, RunState::error);
  EXPECT_EQ(gateway->calls.size(), 1u) << "the tutor explains the compile error";

  // Switching lesson, course or board stops it.
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { ws.openLesson(1); }, [&] { ws.switchBoard("esp32"); }}) {
    // Taken anew for each change, as exactly one stop is expected from each, even though the
    // failed build left no sketch running.
    const int before = board.stops;
    change();
    EXPECT_EQ(board.stops, before + 1);
  }
  // The ESP32 has no virtual board: the entry goes, and so does the choice.
  EXPECT_TRUE(state().ports.empty());
  // The virtual entry was the only one, so there is nothing left to fall back on.
  EXPECT_EQ(state().port, "");
  EXPECT_NE(ws.systemPrompt().find("This app has no virtual board for the ESP32 Dev Module"),
            std::string::npos);
  // The entry returns with the board itself; no new listing is answered here.
  ws.switchBoard("mega");
  EXPECT_EQ(state().port, "virtual") << "back on the Mega, it is offered again";
}

// The virtual board doesn't count as a rival: the list has two entries, but with one recognised
// real board the child isn't asked to pick.
TEST_F(VirtualRunTest, RealPortsComeFirstAndOneRealBoardIsStillChosenByName) {
  auto& ws = openWithVirtualBoard();
  ws.refreshPorts(true);
  tools->list(std::vector{serialPort("/dev/ttyACM0", "Arduino Mega or Mega 2560")});
  EXPECT_EQ(state().port, "/dev/ttyACM0");
  EXPECT_EQ(lastText(), "✅ Found your board on Arduino Mega or Mega 2560 — /dev/ttyACM0.");
  ASSERT_EQ(state().ports.size(), 2u);
  EXPECT_EQ(state().ports[1].address, "virtual");
  // A listing that fails still leaves the virtual board to run on.
  ws.choosePort("virtual");
  ws.refreshPorts(false);
  tools->list(std::unexpected("board list failed"));
  // Emptying the list makes startRun() ask for a listing first. That one fails as well, and the
  // build for the virtual board must go ahead all the same.
  ws.edit([](workspace::WorkspaceState& s) { s.ports.clear(); });
  ws.startRun();
  tools->list(std::unexpected("board list failed"));
  EXPECT_EQ(tools->simBuilds.size(), 1u);
}

}  // namespace
