// The simulated Mega with the real compiler, checked in simulated time: the lessons' sketches do
// on it what they do on a board, and a sketch that hangs or crashes ends cleanly.
#include "device/avr_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/simulate_cli.h"
#include "curriculum/boards.h"
#include "curriculum/lessons.h"
#include "host/run_sketch.h"
#include "support/circuit_json.h"
#include "support/scratch_dir.h"
#include "support/simulated_sketch.h"

using namespace wirelet;
using device::PinChange;
using wirelet::testing::compiled;
using wirelet::testing::Record;
using wirelet::testing::runFor;
using wirelet::testing::setup;

namespace {

std::string lessonCode(const std::string& id) {
  for (const auto& lesson : curriculum::lessonsForBoard(curriculum::boards()[0]))
    if (lesson.id == id) return lesson.code.en;
  return "";
}

}  // namespace

TEST(AvrSimulator, BlinkTogglesEverySecond) {
  auto board = compiled(
      "void setup() { pinMode(13, OUTPUT); }\n"
      "void loop() { digitalWrite(13, HIGH); delay(1000); digitalWrite(13, LOW); delay(1000); }\n");
  ASSERT_TRUE(board);
  Record record;
  EXPECT_EQ(runFor(*board, record, 4.5), device::Ending::timeUp);
  std::vector<double> highs;
  std::vector<std::pair<double, int>> levels;
  for (const PinChange& c : record.pins)
    if (c.pin == 13 && c.level) levels.emplace_back(c.ms, *c.level);
  ASSERT_GE(levels.size(), 5u);
  for (std::size_t i = 2; i < levels.size(); ++i) {
    EXPECT_NE(levels[i].second, levels[i - 1].second);
    EXPECT_NEAR(levels[i].first - levels[i - 1].first, 1000, 10) << "toggle " << i;
  }
  EXPECT_NEAR(board->simulatedMs(), 4500, 1);
}

// Waiting is skipped through quickly, but never made longer than on the chip: each delay lasts
// what the core's own loop, digitalWrite() and the clock's interrupt make it there (12–23 µs
// over), every time.
TEST(AvrSimulator, DelaysLastWhatTheChipMakesThem) {
  auto board = compiled(
      "void setup() { pinMode(13, OUTPUT); }\n"
      "void loop() { digitalWrite(13, HIGH); delay(1); digitalWrite(13, LOW); delay(2);"
      " digitalWrite(13, HIGH); delayMicroseconds(100); digitalWrite(13, LOW); delay(3); }\n");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.3);
  const auto levels = record.levels(13);
  ASSERT_GE(levels.size(), 100u);
  std::map<int, std::vector<double>> lasting;  // by what was asked: 1, 2, 0 (100 µs), 3 ms
  const int asked[] = {1, 2, 0, 3};
  for (std::size_t i = 1; i < levels.size(); ++i)
    lasting[asked[(i - 1) % 4]].push_back((levels[i].first - levels[i - 1].first) * 1000);
  for (const auto& [ms, micros] : lasting) {
    const double wanted = ms == 0 ? 100 : ms * 1000;
    for (double us : micros) {
      EXPECT_GE(us, wanted) << ms;
      EXPECT_LT(us, wanted + 25) << ms;
    }
  }
}

// The waits are skipped only where delay() can be found: a sketch that waits from one place
// only (the optimiser would inline it there) still has it, and the clock it reads, as functions.
TEST(AvrSimulator, ASketchThatWaitsFromOnePlaceKeepsItsDelayToSkip) {
  const auto build = host::compile_for_simulation(
      "void setup() { Serial.begin(9600); }\n"
      "void loop() { Serial.println(millis()); delay(100); }\n",
      "arduino:avr:mega", setup());
  ASSERT_TRUE(build) << build.error();
  FILE* nm = ::popen(("avr-nm " + build->elf.string()).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string symbols;
  for (char chunk[4096]; std::fgets(chunk, sizeof chunk, nm) != nullptr;) symbols += chunk;
  ::pclose(nm);
  EXPECT_NE(symbols.find(" T delay\n"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find(" T micros\n"), std::string::npos) << symbols;
}

TEST(AvrSimulator, FadeSweepsTheWholeRangeUpAndDown) {
  auto board = compiled(lessonCode("fade"));
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 3.5);
  const auto duty = record.duty(9);
  ASSERT_GT(duty.size(), 400u);
  // The pin is an output, at level 0, from the sketch's first moments: not a millisecond later.
  EXPECT_LT(duty[0].first, 0.2);
  int low = 255, high = 0;
  bool rose = false, fell = false;
  for (std::size_t i = 1; i < duty.size(); ++i) {
    low = std::min(low, duty[i].second);
    high = std::max(high, duty[i].second);
    rose |= duty[i].second > duty[i - 1].second;
    fell |= duty[i].second < duty[i - 1].second;
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  EXPECT_TRUE(rose && fell);
}

TEST(AvrSimulator, ButtonLightsTheLedWhilePressed) {
  auto board = compiled(lessonCode("button"));
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.2);  // released: the pull-up keeps pin 2 high, the LED off
  board->setInput(2, false);    // pressed: the button pulls the pin to ground
  runFor(*board, record, 0.4);
  board->setInput(2, std::nullopt);
  runFor(*board, record, 0.6);
  const auto led = record.duty(8);
  ASSERT_FALSE(led.empty());
  const auto at = [&](double ms) {
    int value = -1;
    for (const auto& [when, v] : led)
      if (when <= ms) value = v;
    return value;
  };
  EXPECT_EQ(at(190), 0);
  EXPECT_EQ(at(390), 255);
  EXPECT_EQ(at(590), 0);

  // Held down from the start: the sketch turning on its pull-up does not let go of it.
  auto held = compiled(lessonCode("button"));
  ASSERT_TRUE(held);
  held->setInput(2, false);
  Record fromStart;
  runFor(*held, fromStart, 0.1);
  ASSERT_FALSE(fromStart.duty(8).empty());
  EXPECT_EQ(fromStart.duty(8).back().second, 255);
}

TEST(AvrSimulator, NightLightFollowsTheLightAndPrintsIt) {
  auto board = compiled(lessonCode("nightlight"));
  ASSERT_TRUE(board);
  Record record;
  board->setAnalog(54, 100);  // dark
  runFor(*board, record, 0.3);
  board->setAnalog(54, 900);  // bright
  runFor(*board, record, 0.6);
  const auto led = record.duty(9);
  int dark = -1, bright = -1;
  for (const auto& [ms, v] : led) (ms < 300 ? dark : bright) = v;
  EXPECT_GT(dark, 200) << "a dark room makes the LED bright";
  EXPECT_LT(bright, 60) << "a bright room makes it dim";
  ASSERT_GE(record.serial.size(), 8u);
  const int first = std::stoi(record.serial.front().second);
  const int last = std::stoi(record.serial.back().second);
  EXPECT_NEAR(first, 100, 2);
  EXPECT_NEAR(last, 900, 2);
}

TEST(AvrSimulator, SerialBothWays) {
  auto board = compiled(
      "void setup() { Serial.begin(9600); Serial.println(\"ready\"); }\n"
      "void loop() { if (Serial.available()) { String s = Serial.readStringUntil('\\n');"
      " Serial.print(\"got: \"); Serial.println(s); } }\n");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.05);
  board->sendSerial("hi there\n");
  runFor(*board, record, 1.2);
  ASSERT_GE(record.serial.size(), 2u);
  EXPECT_EQ(record.serial[0].second, "ready");
  EXPECT_EQ(record.serial[1].second, "got: hi there");
}

// The Uno's own chip, with its own numbering: A0 is 14, PWM on pin 5 from Timer 0, the LED on 13,
// the serial port's bytes, and a button on pin 2 through its pull-up.
TEST(AvrSimulator, TheUnoRunsOnItsOwnChip) {
  auto board = compiled(
      "void setup() { Serial.begin(9600); pinMode(13, OUTPUT); pinMode(2, INPUT_PULLUP); }\n"
      "void loop() {\n"
      "  digitalWrite(13, HIGH); analogWrite(5, analogRead(A0) / 4);\n"
      "  Serial.println(analogRead(A5) + digitalRead(2) * 10000L); delay(100);\n"
      "  digitalWrite(13, LOW); delay(100);\n"
      "}\n",
      "arduino:avr:uno", "atmega328p");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->model().firstAnalog, 14);
  Record record;
  board->setAnalog(14, 400);
  board->setAnalog(19, 1000);
  board->setAnalog(54, 7);  // no such pin on the Uno: nothing happens
  runFor(*board, record, 0.3);
  board->setInput(2, false);
  runFor(*board, record, 0.6);
  // Made an output (low), then on for 100 ms, off for 100 ms.
  const auto led = record.levels(13);
  ASSERT_GE(led.size(), 4u);
  EXPECT_EQ(led[0].second, 0);
  EXPECT_EQ(led[1].second, 1);
  EXPECT_EQ(led[2].second, 0);
  EXPECT_NEAR(led[2].first - led[1].first, 100, 2);
  ASSERT_FALSE(record.duty(5).empty());
  EXPECT_EQ(record.duty(5).back().second, 100);
  ASSERT_GE(record.serial.size(), 3u);
  EXPECT_EQ(record.serial.front().second, "11000");  // A5 and the released button
  EXPECT_EQ(record.serial.back().second, "1000");    // … and the button pressed
}

// A byte takes ten bit times on the wire (start, eight data bits, stop): a hundred lines of nine
// characters and "\r\n" at 9600 baud take 1,146 ms, not the 1,260 of eleven bits a byte.
TEST(AvrSimulator, SerialRunsAtTheRealByteTime) {
  auto board = compiled(
      "void setup() { Serial.begin(9600); for (int i = 0; i < 100; i++) Serial.println(\"123456789\"); }\n"
      "void loop() {}\n");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 1.5);
  ASSERT_EQ(record.serial.size(), 100u);
  const double took = record.serial.back().first - record.serial.front().first;
  EXPECT_NEAR(took, 99 * 11 * 10 / 9.6, 3);
}

// A prompt printed without a line ending shows once it has waited a tenth of a second; its
// ending later adds no empty line, and a "\r\n" ending leaves no "\r".
TEST(AvrSimulator, APartLineShowsAfterAWhile) {
  auto board = compiled(
      "void setup() { Serial.begin(115200); Serial.print(\"Name? \"); delay(500);"
      " Serial.print(\"\\n\"); Serial.print(\"ok\\r\\n\"); }\nvoid loop() {}\n");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 1.0);
  ASSERT_EQ(record.serial.size(), 2u);
  EXPECT_EQ(record.serial[0].second, "Name? ");
  EXPECT_GE(record.serial[0].first, 100);
  EXPECT_LT(record.serial[0].first, 130);
  EXPECT_EQ(record.serial[1].second, "ok");
}

TEST(AvrSimulator, HangsAndCrashesEndCleanly) {
  // A tight loop runs until stopped, paced or not; stop() ends a paced run at once.
  auto looping = compiled("void setup() {}\nvoid loop() { while (true) {} }\n");
  ASSERT_TRUE(looping);
  Record record;
  EXPECT_EQ(runFor(*looping, record, 0.2), device::Ending::timeUp);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    looping->stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(looping->run({.realTime = true, .seconds = 60}, record.callbacks()), device::Ending::stopped);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A jump to where there is no program.
  auto jumping = compiled(
      "void setup() {}\nvoid loop() { void (*nowhere)() = (void (*)())0x1FFF0; nowhere(); }\n");
  ASSERT_TRUE(jumping);
  const device::Ending ending = runFor(*jumping, record, 1.0);
  EXPECT_TRUE(ending == device::Ending::crashed || ending == device::Ending::timeUp)
      << device::endingText(ending);

  // A sketch that stops itself: interrupts off, then sleep.
  auto sleeping = compiled(
      "#include <avr/sleep.h>\nvoid setup() { cli(); sleep_enable(); sleep_cpu(); }\nvoid loop() {}\n");
  ASSERT_TRUE(sleeping);
  EXPECT_EQ(runFor(*sleeping, record, 1.0), device::Ending::finished);
}

TEST(AvrSimulator, EachLoadStartsAfresh) {
  const std::string blink =
      "void setup() { pinMode(13, OUTPUT); digitalWrite(13, HIGH); }\nvoid loop() {}\n";
  Record first, second;
  auto a = compiled(blink);
  ASSERT_TRUE(a);
  runFor(*a, first, 0.1);
  auto b = compiled(blink);
  ASSERT_TRUE(b);
  runFor(*b, second, 0.1);
  ASSERT_FALSE(first.pins.empty());
  ASSERT_EQ(first.pins.size(), second.pins.size());
  EXPECT_EQ(first.pins.back().level, second.pins.back().level);
  EXPECT_NEAR(b->simulatedMs(), 100, 0.5);
}

TEST(SimulateCommand, PrintsEventsAsJsonLinesAndCompileErrorsOnStandardError) {
  std::istringstream blink(
      "void setup() { pinMode(13, OUTPUT); Serial.begin(9600); Serial.println(analogRead(A0)); }\n"
      "void loop() { digitalWrite(13, HIGH); delay(1000); digitalWrite(13, LOW); delay(1000); }\n");
  std::ostringstream out, err;
  app::SimulateOptions options;
  options.seconds = 2.5;
  options.analog = {{54, 700}};
  ASSERT_EQ(app::runSimulate(options, blink, out, err, setup()), 0) << err.str();
  std::vector<std::string> lines;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u) << out.str();
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"ms":4.6,"serial":"700"})"), lines.end()) << out.str();
  EXPECT_NE(out.str().find(R"("pin":13,"level":0})"), std::string::npos);
  // The LED goes off a second after it came on.
  const auto on = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.ends_with(R"("pin":13,"level":1})");
  });
  const auto off = std::find_if(on, lines.end(), [](const std::string& l) {
    return l.ends_with(R"("pin":13,"level":0})");
  });
  ASSERT_TRUE(on != lines.end() && off != lines.end()) << out.str();
  const auto msOf = [](const std::string& l) { return std::stod(l.substr(6)); };
  EXPECT_NEAR(msOf(*off) - msOf(*on), 1000, 1) << out.str();
  EXPECT_EQ(lines.back(), R"({"ms":2500.0,"end":"time limit reached"})");

  std::istringstream broken("void setup() { oops }\nvoid loop() {}\n");
  std::ostringstream none, why;
  EXPECT_EQ(app::runSimulate({}, broken, none, why, setup()), 1);
  EXPECT_EQ(none.str(), "");
  EXPECT_NE(why.str().find("oops"), std::string::npos) << why.str();
  EXPECT_NE(why.str().find("❌ Compile failed"), std::string::npos);
}

// Text typed at a given time reaches the sketch then; bytes that are not text come as bytes.
TEST(SimulateCommand, TypedLinesArriveOnTimeAndBinaryComesAsBytes) {
  std::istringstream echo(
      "void setup() { Serial.begin(115200); Serial.write(1); Serial.write(200); Serial.write('\\n'); }\n"
      "void loop() { if (Serial.available()) { String s = Serial.readStringUntil('\\n');"
      " Serial.print(\"got \"); Serial.println(s); } }\n");
  std::ostringstream out, err;
  app::SimulateOptions options;
  options.seconds = 1.5;
  options.serialIn = {{800, "later\n"}, {300, "hi @ home\n"}};
  ASSERT_EQ(app::runSimulate(options, echo, out, err, setup()), 0) << err.str();
  std::vector<nlohmann::json> serial;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event.contains("serial") || event.contains("serial_bytes")) serial.push_back(event);
  }
  ASSERT_EQ(serial.size(), 3u) << out.str();
  EXPECT_EQ(serial[0]["serial_bytes"], nlohmann::json::parse("[1,200]"));
  EXPECT_EQ(serial[1]["serial"], "got hi @ home");
  EXPECT_GT(serial[1]["ms"].get<double>(), 300);
  EXPECT_LT(serial[1]["ms"].get<double>(), 320);
  EXPECT_EQ(serial[2]["serial"], "got later");
  EXPECT_GT(serial[2]["ms"].get<double>(), 800);
}

// Presses that land while a line is still being sent leave the line whole.
TEST(SimulateCommand, ALineIsWholeWhateverHappensWhileItIsSent) {
  wirelet::testing::ScratchDir dir("simulate-whole-lines");
  std::ofstream(dir / "button.json") << wirelet::testing::onPins({"D10"}, {"D2"}).dump();
  std::istringstream sketch(
      "void setup() { Serial.begin(9600); pinMode(2, INPUT_PULLUP); }\n"
      "void loop() { Serial.print(\"CW \"); Serial.println(digitalRead(2)); }\n");
  app::SimulateOptions options;
  options.seconds = 0.3;
  options.circuitFile = (dir / "button.json").string();
  // Every 3.7 ms a press or a release: a line of 6 bytes takes 6.25 ms at 9600 baud.
  for (double ms = 5; ms + 3.7 < 290; ms += 7.4) options.holds.push_back({"btn0", ms, ms + 3.7});
  std::ostringstream out, err;
  ASSERT_EQ(app::runSimulate(options, sketch, out, err, setup()), 0) << err.str();
  std::vector<std::string> lines;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) {
    const auto event = nlohmann::json::parse(line);
    EXPECT_FALSE(event.contains("serial_bytes")) << line;
    if (event.contains("serial")) lines.push_back(event["serial"].get<std::string>());
  }
  ASSERT_GT(lines.size(), 30u);
  lines.pop_back();  // the run may end inside the last one
  for (const std::string& text : lines) EXPECT_TRUE(text == "CW 0" || text == "CW 1") << text;
}

// With a circuit: each LED on its own pin says when it lights, and a held button reaches the
// sketch exactly while it is held.
TEST(SimulateCommand, ACircuitsPartsSayWhatTheyShowAndHeldButtonsReachTheSketch) {
  wirelet::testing::ScratchDir dir("simulate-circuit");
  std::ofstream(dir / "light.json") << wirelet::testing::onPins({"D10", "D11", "D12"}, {"D2"}).dump();
  std::istringstream sketch(
      "void setup() { pinMode(10, OUTPUT); pinMode(11, OUTPUT); pinMode(12, OUTPUT);\n"
      "  pinMode(2, INPUT_PULLUP); digitalWrite(10, HIGH); }\n"
      "void loop() { digitalWrite(12, digitalRead(2) == LOW ? HIGH : LOW);\n"
      "  digitalWrite(11, millis() >= 500 ? HIGH : LOW); }\n");
  app::SimulateOptions options;
  options.seconds = 2;
  options.circuitFile = (dir / "light.json").string();
  options.holds = {{"btn0", 1000, 1500}};
  std::ostringstream out, err;
  ASSERT_EQ(app::runSimulate(options, sketch, out, err, setup()), 0) << err.str();
  std::vector<std::pair<double, std::string>> shown;
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event.contains("part"))
      shown.emplace_back(event["ms"].get<double>(), event["part"].get<std::string>() + "=" + event["glow"].dump());
  }
  ASSERT_EQ(shown.size(), 4u) << out.str();
  EXPECT_EQ(shown[0].second, "led0=1.0");
  EXPECT_LT(shown[0].first, 10);
  EXPECT_EQ(shown[1].second, "led1=1.0");
  EXPECT_NEAR(shown[1].first, 500, 2);
  EXPECT_EQ(shown[2].second, "led2=1.0");
  EXPECT_NEAR(shown[2].first, 1000, 2);
  EXPECT_EQ(shown[3].second, "led2=0.0");
  EXPECT_NEAR(shown[3].first, 1500, 2);

  // What cannot be held, or read as a circuit, is refused before anything runs, saying why.
  std::ofstream(dir / "between.json")
      << R"({"schemaVersion":1,"parts":[{"id":"b1","kind":"pushbutton"}],"nets":[)"
         R"({"endpoints":[{"part":"b1","terminal":"a"},{"pin":"D2"}]},{"endpoints":[{"part":"b1","terminal":"b"},{"pin":"D3"}]}]})";
  std::ofstream(dir / "flux.json")
      << R"({"schemaVersion":1,"parts":[{"id":"x1","kind":"flux"}],"nets":[)"
         R"({"endpoints":[{"part":"x1","terminal":"a"},{"pin":"D2"}]},{"endpoints":[{"part":"x1","terminal":"b"},{"pin":"GND"}]}]})";
  const struct {
    std::string file, hold, said;
  } refused[] = {
      {"light.json", "led0", "--hold led0: a led cannot be held (only a button, tilt switch, joystick or motion sensor)"},
      {"light.json", "nobody", "--hold nobody: the circuit has no part with that id"},
      {"between.json", "b1",
       "--hold b1: this pushbutton is not wired between a pin and GND or 5V, so the virtual board cannot press it"},
      {"flux.json", "", "the circuit is not valid: unknown part kind: flux (x1) (the kinds are: "},
      {".", "", "cannot read the circuit file " + (dir / ".").string() + ": it is a folder, not a file"},
      {"/dev/zero", "", "cannot read the circuit file /dev/zero: it is not a regular file"},
  };
  for (const auto& r : refused) {
    options.circuitFile = r.file.starts_with("/") ? r.file : (dir / r.file).string();
    options.holds.clear();
    if (!r.hold.empty()) options.holds = {{r.hold, 0, 10}};
    std::istringstream again("void setup() {}\nvoid loop() {}\n");
    std::ostringstream none, why;
    EXPECT_EQ(app::runSimulate(options, again, none, why, setup()), 2) << r.said;
    EXPECT_TRUE(why.str().starts_with("wirelet: " + r.said)) << why.str();
    EXPECT_EQ(why.str().find("has no terminal"), std::string::npos) << why.str();
  }
}

// A piezo through a resistor on pin 8 says the note tone() plays there, and when it stops.
TEST(SimulateCommand, APiezoSaysItsPitch) {
  wirelet::testing::ScratchDir dir("simulate-piezo");
  std::ofstream(dir / "piezo.json") << R"({"schemaVersion":1,"parts":[
      {"id":"pz1","kind":"piezo"},{"id":"r1","kind":"resistor","value":"100Ω"}],"nets":[
      {"endpoints":[{"pin":"D8"},{"part":"r1","terminal":"a"}]},
      {"endpoints":[{"part":"r1","terminal":"b"},{"part":"pz1","terminal":"pos"}]},
      {"endpoints":[{"part":"pz1","terminal":"neg"},{"pin":"GND"}]}]})";
  std::istringstream sketch(
      "void setup() { tone(8, 440); delay(500); noTone(8); delay(300); tone(8, 1000, 200); }\n"
      "void loop() {}\n");
  app::SimulateOptions options;
  options.seconds = 1.3;
  options.circuitFile = (dir / "piezo.json").string();
  std::ostringstream out, err;
  ASSERT_EQ(app::runSimulate(options, sketch, out, err, setup()), 0) << err.str();
  std::vector<std::pair<double, double>> pitches;  // ms, Hz
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event.value("part", "") == "pz1") pitches.emplace_back(event["ms"], event["pitch"]);
    EXPECT_FALSE(event.contains("sound") || event.contains("glow")) << line;
  }
  ASSERT_EQ(pitches.size(), 4u) << out.str();
  EXPECT_NEAR(pitches[0].second, 440, 4.4);
  EXPECT_LT(pitches[0].first, 10);
  EXPECT_EQ(pitches[1].second, 0);
  EXPECT_NEAR(pitches[1].first, 510, 15);
  EXPECT_NEAR(pitches[2].second, 1000, 10);
  EXPECT_NEAR(pitches[2].first, 800, 15);
  EXPECT_EQ(pitches[3].second, 0);
  EXPECT_NEAR(pitches[3].first, 1010, 25);
}
