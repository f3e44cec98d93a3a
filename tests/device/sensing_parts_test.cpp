// The classic sensor sketches on the simulated Mega, their circuit's inputs set as a child sets
// them (through `wirelet simulate --set/--hold`): each reading arrives as the real part gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/simulate_cli.h"
#include "support/doing_parts.h"
#include "support/scratch_dir.h"
#include "support/simulated_sketch.h"

using namespace wirelet;
using wirelet::testing::setup;

namespace {

// Every reading once every 100 ms: the distance, the temperature, the joystick, and the levels
// of its button, the tilt and slide switches and the motion sensor.
constexpr const char* kSketch = R"(
void setup() {
  Serial.begin(115200);
  pinMode(7, OUTPUT);
  pinMode(2, INPUT_PULLUP);
  pinMode(3, INPUT_PULLUP);
  pinMode(4, INPUT_PULLUP);
  pinMode(5, INPUT);
}
void loop() {
  digitalWrite(7, LOW); delayMicroseconds(2);
  digitalWrite(7, HIGH); delayMicroseconds(10); digitalWrite(7, LOW);
  long echo = pulseIn(8, HIGH);
  float volts = analogRead(A0) * 5.0 / 1024.0;
  Serial.print("d="); Serial.print(echo / 58);
  Serial.print(" t="); Serial.print((volts - 0.5) * 100, 1);
  Serial.print(" x="); Serial.print(analogRead(A1)); Serial.print(" y="); Serial.print(analogRead(A2));
  Serial.print(" b="); Serial.print(digitalRead(2)); Serial.print(" tilt="); Serial.print(digitalRead(3));
  Serial.print(" sw="); Serial.print(digitalRead(4)); Serial.print(" pir="); Serial.println(digitalRead(5));
  delay(100);
}
)";

// The values the sketch printed last before `ms`, by name.
struct Printed {
  std::vector<std::pair<double, std::map<std::string, double>>> lines;
  std::map<std::string, double> at(double ms) const {
    std::map<std::string, double> last;
    for (const auto& [when, values] : lines)
      if (when <= ms) last = values;
    return last;
  }
};

// The sensing kit's circuit in a file, as `--circuit` takes it.
std::string kitFile() {
  static const wirelet::testing::ScratchDir dir("sensing-kit");
  std::ofstream(dir / "kit.json") << wirelet::testing::sensingKit().dump();
  return (dir / "kit.json").string();
}

std::expected<Printed, std::string> simulateWith(const app::SimulateOptions& options);

std::expected<Printed, std::string> simulate(std::vector<std::string> sets, std::vector<app::HeldButton> holds,
                                             double seconds) {
  app::SimulateOptions options;
  options.seconds = seconds;
  options.circuitFile = kitFile();
  options.holds = std::move(holds);
  for (const std::string& set : sets) options.sets[set.substr(0, set.find('='))] = set.substr(set.find('=') + 1);
  return simulateWith(options);
}

std::expected<Printed, std::string> simulateWith(const app::SimulateOptions& options) {
  std::istringstream sketch(kSketch);
  std::ostringstream out, err;
  if (app::runSimulate(options, sketch, out, err, setup()) != 0) return std::unexpected(err.str());
  Printed printed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    if (!event.contains("serial")) continue;
    std::map<std::string, double> values;
    std::istringstream words(event["serial"].get<std::string>());
    for (std::string word; words >> word;)
      values[word.substr(0, word.find('='))] = std::stod(word.substr(word.find('=') + 1));
    printed.lines.emplace_back(event["ms"].get<double>(), values);
  }
  return printed;
}

}  // namespace

TEST(SensingParts, EachReadingArrivesAsTheRealPartGivesIt) {
  const struct {
    const char* what;
    std::vector<std::string> sets;
    std::vector<std::pair<std::string, double>> expect;  // name, value (± the tolerance below)
  } cases[] = {
      {"as the parts start: 100 cm, 20 °C, the stick in the middle, nothing pressed or tilted",
       {}, {{"d", 100}, {"t", 20}, {"x", 512}, {"y", 512}, {"b", 1}, {"tilt", 1}, {"sw", 0}, {"pir", 0}}},
      {"near and warm, the stick in a corner, tilted and flipped",
       {"us1=10", "temp1=25", "js1=0,1", "t1=1", "sw1=b"},
       {{"d", 10}, {"t", 25}, {"x", 0}, {"y", 1023}, {"tilt", 0}, {"sw", 1}}},
      {"far and freezing", {"us1=400", "temp1=-10"}, {{"d", 400}, {"t", -10}}},
      // pulseIn's own count runs a little short over so long a pulse.
      {"nothing in range: the sensor's 38 ms", {"us1=none"}, {{"d", 655}}},
  };
  for (const auto& c : cases) {
    const auto printed = simulate(c.sets, {}, 0.5);
    ASSERT_TRUE(printed.has_value()) << c.what << ": " << printed.error();
    const auto values = printed->at(500);
    for (const auto& [name, want] : c.expect) {
      ASSERT_TRUE(values.contains(name)) << c.what << ": " << name;
      const double tolerance = name == "d" ? (want > 400 ? 10 : 2) : name == "t" || name == "x" || name == "y" ? 1 : 0;
      EXPECT_NEAR(values.at(name), want, tolerance) << c.what << ": " << name;
    }
  }
}

TEST(SensingParts, APressAndAWaveLastAsLongAsTheyShould) {
  // The joystick pressed from 200 to 400 ms; a hand waved from 200 to 300 ms keeps the motion
  // sensor on for three seconds after.
  const auto printed = simulate({}, {{"js1", 200, 400}, {"pir1", 200, 300}}, 3.6);
  ASSERT_TRUE(printed.has_value()) << printed.error();
  EXPECT_EQ(printed->at(150)["b"], 1);
  EXPECT_EQ(printed->at(390)["b"], 0);
  EXPECT_EQ(printed->at(600)["b"], 1);
  EXPECT_EQ(printed->at(150)["pir"], 0);
  EXPECT_EQ(printed->at(3200)["pir"], 1);
  EXPECT_EQ(printed->at(3500)["pir"], 0);
}

// `--set PART=VALUE@MS` changes a part mid-run, as often as asked; a time that is not one, or a
// value the part cannot take, is refused saying which.
TEST(SensingParts, ASetWithATimeChangesThePartMidRun) {
  const std::vector<std::string> args{"--circuit", kitFile(), "--seconds", "0.6", "--set", "temp1=25",
                                      "--set", "temp1=-10@250", "--set", "us1=10@300", "--set", "temp1=30@450"};
  const auto options = app::readSimulateArgs(args);
  ASSERT_TRUE(options.has_value()) << options.error();
  const auto printed = simulateWith(*options);
  ASSERT_TRUE(printed.has_value()) << printed.error();
  const struct {
    double ms, t, d;
  } moments[] = {{200, 25, 100}, {420, -10, 10}, {600, 30, 10}};
  for (const auto& m : moments) {
    EXPECT_NEAR(printed->at(m.ms)["t"], m.t, 1) << m.ms << " ms";
    EXPECT_NEAR(printed->at(m.ms)["d"], m.d, 2) << m.ms << " ms";
  }

  const std::vector<std::string> soon{"--circuit", kitFile(), "--set", "temp1=25@soon"};
  EXPECT_EQ(app::readSimulateArgs(soon).error(),
            "simulate: --set temp1=25@soon: after @ come the milliseconds when it is set (up to 3600000)");
  const std::vector<std::string> hot{"--circuit", kitFile(), "--seconds", "0.1", "--set", "temp1=200@50"};
  const auto refused = simulateWith(*app::readSimulateArgs(hot));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("--set temp1=200@50: "), std::string::npos) << refused.error();
}

TEST(SensingParts, ValuesOutsideAPartsRangeAreRefused) {
  for (const char* set : {"temp1=200", "us1=1", "us1=far", "js1=0.5", "sw1=c", "t1=2", "pir1=1"}) {
    const auto printed = simulate({set}, {}, 0.1);
    ASSERT_FALSE(printed.has_value()) << set;
    EXPECT_NE(printed.error().find(std::string("--set ") + set + ": "), std::string::npos) << printed.error();
  }
}

// A button reads as the circuit is wired: a resistor to a rail holds the pin when the button is
// let go, whether or not the sketch turns its own pull-up on; without one, only the sketch's
// pull-up does.
TEST(SensingParts, AButtonReadsThroughTheCircuitsOwnPullResistor) {
  const auto circuit = [](const char* buttonTo, const char* resistorTo) {
    std::string record =
        R"({"schemaVersion":1,"parts":[{"id":"btn1","kind":"pushbutton"})" +
        std::string(resistorTo[0] ? R"(,{"id":"r1","kind":"resistor","value":"10kΩ"})" : "") +
        R"(],"nets":[{"endpoints":[{"part":"btn1","terminal":"a"},{"pin":"D2"}]},)" +
        R"({"endpoints":[{"part":"btn1","terminal":"b"},{"pin":")" + buttonTo + R"("}]})";
    if (resistorTo[0])
      record += R"(,{"endpoints":[{"part":"r1","terminal":"a"},{"pin":"D2"}]},)"
                R"({"endpoints":[{"part":"r1","terminal":"b"},{"pin":")" +
                std::string(resistorTo) + R"("}]})";
    return nlohmann::ordered_json::parse(record + "]}");
  };
  const struct {
    const char* what;
    nlohmann::ordered_json circuit;
    const char* mode;
    int released, pressed;
  } cases[] = {
      {"to ground, 10 kΩ up to 5 V, INPUT", circuit("GND", "5V"), "INPUT", 1, 0},
      {"to 5 V, 10 kΩ down to ground, INPUT", circuit("5V", "GND"), "INPUT", 0, 1},
      {"to ground, 10 kΩ up to 5 V, INPUT_PULLUP", circuit("GND", "5V"), "INPUT_PULLUP", 1, 0},
      {"to ground, the sketch's own pull-up", circuit("GND", ""), "INPUT_PULLUP", 1, 0},
  };
  for (const auto& c : cases) {
    app::SimulateOptions options;
    options.seconds = 1;
    options.circuit = c.circuit;
    options.holds = {{"btn1", 500, 900}};
    std::istringstream sketch(std::string("void setup() { Serial.begin(115200); pinMode(2, ") + c.mode +
                              "); }\nvoid loop() { Serial.println(digitalRead(2)); delay(100); }\n");
    std::ostringstream out, err;
    ASSERT_EQ(app::runSimulate(options, sketch, out, err, setup()), 0) << c.what << ": " << err.str();
    std::map<double, int> read;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      const auto event = nlohmann::json::parse(line);
      if (event.contains("serial")) read[event["ms"].get<double>()] = std::stoi(event["serial"].get<std::string>());
    }
    const auto at = [&](double ms) { return std::prev(read.upper_bound(ms))->second; };
    ASSERT_GE(read.size(), 8u) << c.what;
    EXPECT_EQ(at(450), c.released) << c.what;
    EXPECT_EQ(at(850), c.pressed) << c.what;
  }
  // With nothing to hold it and no pull-up of the sketch's, a let-go button's pin floats: it reads
  // now high, now low, as a real one does; pressed, it reads low.
  app::SimulateOptions options;
  options.seconds = 2;
  options.circuit = circuit("GND", "");
  options.holds = {{"btn1", 1500, 1900}};
  std::istringstream sketch("void setup() { Serial.begin(115200); pinMode(2, INPUT); }\n"
                            "void loop() { Serial.println(digitalRead(2)); delay(5); }\n");
  std::ostringstream out, err;
  ASSERT_EQ(app::runSimulate(options, sketch, out, err, setup()), 0) << err.str();
  std::set<int> released, pressed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    if (!event.contains("serial")) continue;
    const double ms = event["ms"].get<double>();
    const int value = std::stoi(event["serial"].get<std::string>());
    if (ms < 1400) released.insert(value);
    if (ms > 1600 && ms < 1850) pressed.insert(value);
  }
  EXPECT_EQ(released, (std::set<int>{0, 1})) << "floating";
  EXPECT_EQ(pressed, (std::set<int>{0}));
}
