// The window's virtual board end to end: a real compile, the simulated Mega on its own thread,
// and what the page is sent about the circuit while it runs.
#include "workspace/virtual_board_flow.h"

#include <gtest/gtest.h>

#include <chrono>

#include "device/simulator_link.h"
#include "curriculum/circuit_life.h"
#include "curriculum/lessons.h"
#include "host/run_sketch.h"
#include "support/doing_parts.h"
#include "support/scratch_dir.h"
#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

using namespace wirelet;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

std::string build(const std::string& code, const std::string& fqbn = "arduino:avr:mega") {
  static const wirelet::testing::ScratchDir scratch("wirelet-virtual-flow-test");
  host::ToolchainSetup setup;
  setup.folder = scratch.path() / "wirelet_sketch";
  setup.compileLimit = std::chrono::minutes(5);
  const auto built = host::compile_for_simulation(code, fqbn, setup);
  if (!built) ADD_FAILURE() << built.error();
  return built ? built->elf.string() : std::string();
}

const curriculum::Lesson& lesson(const std::string& id) {
  static const auto lessons = curriculum::lessonsForBoard(curriculum::boards()[0]);
  for (const auto& l : lessons)
    if (l.id == id) return l;
  throw std::logic_error(id);
}

// An LED on pin 9 through a resistor, to ground or (`grounded` false) to nowhere.
std::string ledOnPin9(bool grounded) {
  std::string nets =
      R"([{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},)"
      R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]})";
  nets += grounded ? R"(,{"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}])" : "]";
  return R"({"schemaVersion":1,"parts":[{"id":"led1","kind":"led"},{"id":"r1","kind":"resistor","value":"220Ω"}],"nets":)" +
         nets + "}";
}

struct VirtualBoardFlowTest : wirelet::testing::WorkspaceFixture {
  workspace::Workspace& openWithBoard() {
    open();
    board = std::make_unique<workspace::VirtualBoardFlow>(*wsPtr, device::simulatorStarter());
    wsPtr->attach({&flows, &flows, &flows, nullptr, nullptr, nullptr, board.get()});
    return *wsPtr;
  }
  ~VirtualBoardFlowTest() override { board.reset(); }

  void useCircuit(const std::string& circuit) {
    wsPtr->edit([&](workspace::WorkspaceState& s) {
      s.circuit = *curriculum::shareCircuit(Json::parse(circuit));
    });
  }
  // The view model as the page has it, pumped in virtual time until `done` holds (10 s at most).
  template <typename Done>
  bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done(workspace::ViewModelBuilder().build(*wsPtr))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.waitForPosted(10ms);
      loop.runPending();
      loop.advance(workspace::VirtualBoardFlow::kBatch);
    }
    return true;
  }
  static double glow(const Json& vm, const std::string& part) {
    const Json& parts = vm["liveParts"];
    return parts.contains(part) ? parts[part]["glow"].get<double>() : -1;
  }

  // The open lesson's starter sketch, built for the workspace's board, blinks the board's LED.
  void blinksTheBoardLed(workspace::Workspace& ws) {
    board->start(build(ws.currentLesson().code.en, ws.board().fqbn));
    EXPECT_TRUE(pumpUntil([](const Json& vm) { return vm["virtualBoard"]["boardLed"]["glow"] == 1.0; }));
    EXPECT_TRUE(pumpUntil([](const Json& vm) { return vm["virtualBoard"]["boardLed"]["glow"] == 0.0; }));
  }
  // The button lesson's sketch, built for the workspace's board: the LED follows the press, with
  // the sketch's own pull-up when released.
  void theButtonLightsTheLed(workspace::Workspace& ws) {
    ASSERT_EQ(ws.currentLesson().id, "button");
    board->start(build(ws.currentLesson().code.en, ws.board().fqbn));
    const Json vm = workspace::ViewModelBuilder().build(ws);
    ASSERT_EQ(vm["virtualBoard"]["buttons"].size(), 1u);
    const int button = vm["virtualBoard"]["buttons"][0]["part"].get<int>();
    EXPECT_TRUE(pumpUntil([](const Json& v) { return glow(v, "2") == 0.0; }));
    board->press(button, true);
    EXPECT_TRUE(pumpUntil([](const Json& v) { return glow(v, "2") == 1.0; }));
    EXPECT_TRUE(workspace::ViewModelBuilder().build(ws)["virtualBoard"]["buttons"][0]["pressed"].get<bool>());
    board->press(button, false);
    EXPECT_TRUE(pumpUntil([](const Json& v) { return glow(v, "2") == 0.0; }));
  }

  std::unique_ptr<workspace::VirtualBoardFlow> board;
};

TEST_F(VirtualBoardFlowTest, TheCircuitFollowsThePinsAndTheChildsInputs) {
  auto& ws = openWithBoard();

  // Blink: the board's own LED goes on and off, about once a second.
  blinksTheBoardLed(ws);
  EXPECT_TRUE(state().virtualBoard.on);
  const auto report = board->report();
  ASSERT_TRUE(report);
  ASSERT_FALSE(report->pins.empty());
  EXPECT_EQ(report->pins[0].name, "13");
  EXPECT_TRUE(report->pins[0].driving);
  EXPECT_GE(report->pins[0].changes, 1);

  // The button lesson: the LED follows the press, with the sketch's own pull-up when released.
  ws.openLesson(1);
  EXPECT_FALSE(state().virtualBoard.on) << "a new lesson stops the board";
  theButtonLightsTheLed(ws);

  // A tutor's circuit: an LED on pin 9 at half duty glows half; without a way to ground, dark.
  useCircuit(ledOnPin9(true));
  board->start(build("void setup() { analogWrite(9, 128); }\nvoid loop() {}\n"));
  EXPECT_TRUE(pumpUntil([](const Json& v) { return std::abs(glow(v, "0") - 0.5) < 0.02; }));
  useCircuit(ledOnPin9(false));
  EXPECT_EQ(glow(workspace::ViewModelBuilder().build(ws), "0"), 0.0);
  EXPECT_EQ(state().virtualBoard.outputs.at(9), 0.5) << "the pin still drives";

  // A sketch that jumps to nowhere ends with a line in the chat; the circuit goes still.
  board->start(build("void setup() {}\nvoid loop() { void (*nowhere)() = (void (*)())0x1FFF0; nowhere(); }\n"));
  EXPECT_TRUE(pumpUntil([&](const Json& v) { return v["virtualBoard"].is_null(); }));
  EXPECT_EQ(lastText(),
            "💥 The virtual board stopped: the sketch jumped to a place with no program, so the "
            "chip crashed. Let's look at the code together 🙂");
}

// On the Uno the window runs the sketch on the Uno's own chip, built for it: its LED on 13, the
// button lesson's button and LED on the header it shares with the Mega.
TEST_F(VirtualBoardFlowTest, TheUnoRunsItsLessonsOnItsOwnChip) {
  auto& ws = openWithBoard();
  ws.switchBoard("uno");
  ASSERT_EQ(state().boardId, "uno");
  ASSERT_EQ(ws.currentLesson().id, "blink");
  blinksTheBoardLed(ws);
  ws.openLesson(1);
  theButtonLightsTheLed(ws);
  const auto report = board->report();
  ASSERT_TRUE(report);
  EXPECT_TRUE(std::any_of(report->pins.begin(), report->pins.end(),
                          [](const auto& pin) { return pin.name == "8" && pin.driving; }));
}

TEST_F(VirtualBoardFlowTest, NightLightReadsTheSliderAndPrintsToTheMonitor) {
  auto& ws = openWithBoard();
  ws.openLesson(3);
  ASSERT_EQ(ws.currentLesson().id, "nightlight");
  // The monitor reading the virtual board, as the window opens it on the virtual port.
  std::vector<std::string> monitor;
  auto link = board->serialOpener(nullptr)(
      std::string(workspace::kVirtualPort), 9600,
      {.line = [&](std::string line) { monitor.push_back(std::move(line)); }, .closed = nullptr});
  ASSERT_TRUE(link);
  board->start(build(lesson("nightlight").code.en));
  const Json vm = workspace::ViewModelBuilder().build(ws);
  ASSERT_EQ(vm["virtualBoard"]["sliders"].size(), 1u);
  EXPECT_EQ(vm["virtualBoard"]["sliders"][0]["kind"], "light");
  const int slider = vm["virtualBoard"]["sliders"][0]["part"].get<int>();
  // Dark: the LED is lit; bright: it is dark; the readings reach the monitor.
  board->slide(slider, 50);
  EXPECT_TRUE(pumpUntil([](const Json& v) { return glow(v, "3") > 0.5; }));
  board->slide(slider, 1000);
  EXPECT_TRUE(pumpUntil([](const Json& v) { return glow(v, "3") < 0.2; }));
  EXPECT_FALSE(monitor.empty());
  // The pin timeline: a row per pin of the circuit with its parts, the LED's with its levels.
  const auto& rows = ws.plot().pins().pins;
  const auto named = [&](const std::string& pin, const std::string& part) {
    return std::find_if(rows.begin(), rows.end(), [&](const workspace::PinTrace& row) {
      return row.name == pin && row.parts.find(part) != std::string::npos;
    });
  };
  ASSERT_NE(named("A0", "light sensor"), rows.end());
  const auto led = std::find_if(rows.begin(), rows.end(), [](const workspace::PinTrace& row) {
    return row.parts.find("LED") != std::string::npos;
  });
  ASSERT_NE(led, rows.end());
  EXPECT_GE(led->changes.size(), 2u) << "lit, then dark";
  const auto report = board->report();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->lines.empty()) << "the tutor hears the last lines too";
  EXPECT_NE(ws.systemPrompt().find("Right now the sketch is running on the virtual board"),
            std::string::npos);
  const std::string printed = report->lines.back();
  // On another board nothing of this one reaches the tutor.
  ws.switchBoard("esp32");
  if (ws.state().pendingBoard) ws.answerConfirmation(true);
  ASSERT_EQ(ws.state().boardId, "esp32");
  const std::string prompt = ws.systemPrompt();
  EXPECT_EQ(prompt.find("Right now the sketch is running on the virtual board"), std::string::npos);
  // (The lesson stays open on the new board; its own text may hold the same number.)
  EXPECT_EQ(prompt.find("The board's own output on the serial monitor"), std::string::npos) << printed;
  EXPECT_TRUE(ws.plot().pins().pins.empty()) << "nor of its pins' timeline";
}

// A monitor at another speed than the sketch's shows what a real one would, and the child is told
// which speed to pick.
TEST_F(VirtualBoardFlowTest, AMonitorAtTheWrongSpeedShowsJumbledSigns) {
  auto& ws = openWithBoard();
  ws.openLesson(3);
  std::vector<std::string> monitor;
  auto link = board->serialOpener(nullptr)(
      std::string(workspace::kVirtualPort), 9600,
      {.line = [&](std::string line) { monitor.push_back(std::move(line)); }, .closed = nullptr});
  ASSERT_TRUE(link);
  board->start(build("void setup() { Serial.begin(115200); }\n"
                     "void loop() { Serial.println(\"light 512\"); delay(100); }\n"));
  EXPECT_TRUE(pumpUntil([&](const Json&) { return monitor.size() >= 2; }));
  ASSERT_FALSE(monitor.empty());
  EXPECT_EQ(monitor[0].find("light"), std::string::npos) << monitor[0];
  const auto& messages = ws.chat().messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
    return m.text.find("the board talks at 115200 baud, but the monitor listens at 9600") != std::string::npos;
  }));
  // At the sketch's speed the words come back.
  link->reset();  // the monitor closes before it opens again
  monitor.clear();
  link = board->serialOpener(nullptr)(
      std::string(workspace::kVirtualPort), 115200,
      {.line = [&](std::string line) { monitor.push_back(std::move(line)); }, .closed = nullptr});
  EXPECT_TRUE(pumpUntil([&](const Json&) { return !monitor.empty(); }));
  ASSERT_FALSE(monitor.empty());
  EXPECT_EQ(monitor[0], "light 512");
}

// A control set in one lesson never reaches the next: each part starts at its own default.
TEST_F(VirtualBoardFlowTest, ControlsStartAtTheirDefaultsInEachLesson) {
  auto& ws = openWithBoard();
  const auto sliderNamed = [&](const std::string& kind) {
    const Json vm = workspace::ViewModelBuilder().build(ws);
    for (const Json& s : vm["virtualBoard"]["sliders"])
      if (s["kind"] == kind) return s;
    return Json();
  };
  ws.openLesson(11);
  ASSERT_EQ(ws.currentLesson().id, "distance_alarm");
  board->start(build(lesson("distance_alarm").code.en));
  const Json distance = sliderNamed("distance");
  ASSERT_FALSE(distance.is_null());
  board->slide(distance["part"].get<int>(), 1023);
  EXPECT_EQ(sliderNamed("distance")["shown"], "400 cm");
  ws.openLesson(10);
  ASSERT_EQ(ws.currentLesson().id, "thermometer");
  EXPECT_TRUE(state().virtualBoard.sliders.empty());
  board->start(build(lesson("thermometer").code.en));
  EXPECT_EQ(sliderNamed("temperature")["shown"], "20 °C") << "not the distance slider's place";
  const auto report = board->report();
  ASSERT_TRUE(report);
  for (const std::string& line : report->parts)
    EXPECT_EQ(line.find("125"), std::string::npos) << "nor does the tutor hear it: " << line;
}

TEST_F(VirtualBoardFlowTest, ACircuitChangedWhileRunningDrivesTheBoardAtOnce) {
  openWithBoard();
  // The night light's sketch on blink's empty circuit: A0 reads 0, so the LED pin is fully on.
  board->start(build(lesson("nightlight").code.en));
  EXPECT_TRUE(pumpUntil([&](const Json&) { return state().virtualBoard.outputs.contains(9) &&
                                                  state().virtualBoard.outputs.at(9) == 1.0; }));
  // The tutor draws the light sensor in: its slider's starting place reaches A0 straight away.
  useCircuit(lesson("nightlight").circuitModel->record().dump());
  board->circuitChanged();
  EXPECT_TRUE(pumpUntil([&](const Json&) {
    return std::abs(state().virtualBoard.outputs.at(9) - 80 / 255.0) < 0.02;  // map(700) → 80
  }));
}

// The sensing kit in the window: each control in the strip reaches the sketch as the real part
// would, and a wave keeps the motion sensor on for three seconds.
TEST_F(VirtualBoardFlowTest, TheStripPlaysEachSensor) {
  openWithBoard();
  useCircuit(wirelet::testing::sensingKit().dump());
  board->start(build(R"(
void setup() {
  pinMode(7, OUTPUT); pinMode(3, INPUT_PULLUP); pinMode(4, INPUT_PULLUP); pinMode(5, INPUT);
  for (int p = 10; p <= 13; p++) pinMode(p, OUTPUT);
}
void loop() {
  digitalWrite(7, HIGH); delayMicroseconds(10); digitalWrite(7, LOW);
  digitalWrite(10, pulseIn(8, HIGH) / 58 < 50);
  digitalWrite(11, digitalRead(3) == LOW);
  digitalWrite(12, digitalRead(4));
  digitalWrite(13, digitalRead(5));
  delay(20);
}
)"));
  const Json strip = workspace::ViewModelBuilder().build(*wsPtr)["virtualBoard"];
  std::map<std::string, Json> controls;
  for (const Json& b : strip["buttons"]) controls[b["text"].get<std::string>()] = b;
  for (const Json& s : strip["sliders"]) controls[s["kind"].get<std::string>()] = s;
  ASSERT_TRUE(controls.contains("Hold to tilt the tilt switch")) << strip.dump();
  ASSERT_TRUE(controls.contains("Wave at the motion sensor")) << strip.dump();
  ASSERT_TRUE(controls.contains("Flip the slide switch")) << strip.dump();
  EXPECT_EQ(controls["temperature"]["shown"], "20 °C");
  EXPECT_EQ(controls["distance"]["shown"], "100 cm");
  EXPECT_EQ(controls["y"]["part"].get<int>(), controls["x"]["part"].get<int>() + curriculum::kSecondAxis);
  const auto level = [&](int pin) {
    const auto& outputs = state().virtualBoard.outputs;
    return outputs.contains(pin) ? outputs.at(pin) : -1.0;
  };
  const auto becomes = [&](int pin, double want) { return pumpUntil([&](const Json&) { return level(pin) == want; }); };
  EXPECT_TRUE(becomes(10, 0)) << "100 cm is not near";
  board->slide(controls["distance"]["part"].get<int>(), 72);  // 30 cm
  EXPECT_TRUE(becomes(10, 1));
  EXPECT_TRUE(becomes(11, 0));
  board->press(controls["Hold to tilt the tilt switch"]["part"].get<int>(), true);
  EXPECT_TRUE(becomes(11, 1));
  EXPECT_TRUE(becomes(12, 0));
  board->press(controls["Flip the slide switch"]["part"].get<int>(), true);
  board->press(controls["Flip the slide switch"]["part"].get<int>(), false);
  EXPECT_TRUE(becomes(12, 1)) << "flipped to b, which goes to 5V";
  const int pir = controls["Wave at the motion sensor"]["part"].get<int>();
  board->press(pir, true);
  EXPECT_TRUE(becomes(13, 1));
  board->press(pir, false);
  loop.advance(2900ms);
  loop.runPending();
  EXPECT_TRUE(becomes(13, 1)) << "still on just before three seconds";
  loop.advance(200ms);
  EXPECT_TRUE(becomes(13, 0));
  // The tutor hears what the child set.
  const auto report = board->report();
  ASSERT_TRUE(report);
  for (const char* line : {"us1 at 30 cm", "temp1 at 20 °C", "sw1 flipped to b", "t1 tilted", "pir1 seeing no motion",
                           "js1 x at 0.50"})
    EXPECT_NE(std::find(report->parts.begin(), report->parts.end(), line), report->parts.end()) << line;
}

}  // namespace
