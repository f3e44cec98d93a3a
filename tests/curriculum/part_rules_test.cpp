// The mistakes children make with motors, servos, RGB LEDs, digits and displays are named, with
// what to do; the circuits a kit's book shows pass clean.
#include "curriculum/part_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "curriculum/pinout.h"
#include "support/doing_parts.h"

using namespace wirelet::curriculum;
using wirelet::testing::displayAndServo;
using wirelet::testing::lampFanAndDigit;
using wirelet::testing::sensingKit;

namespace {

// Runs a table of circuits through Circuit::read() and checkPins() and looks for the expected
// error or warning in the result. Most faulty circuits are copies of a kit circuit that another
// row expects to pass clean, changed by rewired() and without(), so the finding comes from that
// one change. The ESP32 circuits are written out as JSON instead. A row with neither an error nor
// a warning must come back with no findings.
const Board& mega() { return *findBoard("mega"); }

// `record` with the endpoint `part`.`terminal` moved from its net to a net of its own with `to`
// (a pin, or "part.terminal"); with `to` empty, left on no net at all.
Json rewired(Json record, const std::string& part, const std::string& terminal, const std::string& to) {
  // `record` is a by-value copy, so the caller's circuit stays as it was. The endpoint is first
  // taken off whatever net holds it, since left there it would join its old net to the new one.
  for (Json& net : record["nets"]) {
    Json kept = Json::array();
    // A pin endpoint has no "part" key and reads as "", so it is kept whenever `part` names a real
    // part.
    for (const Json& e : net["endpoints"])
      if (!(e.value("part", "") == part && e.value("terminal", "") == terminal)) kept.push_back(e);
    net["endpoints"] = kept;
  }
  Json nets = Json::array();
  // A net down to one endpoint joins nothing, so it is dropped. This must come before the new net
  // is added.
  for (const Json& net : record["nets"])
    if (net["endpoints"].size() >= 2) nets.push_back(net);
  if (!to.empty()) {
    // "D47" has no dot and becomes {"pin":"D47"}; "r1.a" would become part "r1", terminal "a".
    const auto dot = to.find('.');
    const Json other = dot == std::string::npos
                           ? Json{{"pin", to}}
                           : Json{{"part", to.substr(0, dot)}, {"terminal", to.substr(dot + 1)}};
    // `to` is not taken off a net it is already on, so GND can stand in its old net and in this
    // one. The braces matter: a list of pairs that start with a string becomes a JSON object,
    // while the inner list of two objects becomes an array.
    nets.push_back({{"endpoints", {{{"part", part}, {"terminal", terminal}}, other}}});
  }
  record["nets"] = nets;
  return record;
}

// Takes the part out together with its endpoints, then drops the nets left with fewer than two.
// The nets on either side of the part are not joined, so removing a series resistor leaves a gap.
// That is why the row without "rc" also wires the digit's common to GND.
Json without(Json record, const std::string& id) {
  Json parts = Json::array();
  for (const Json& p : record["parts"])
    if (p["id"] != id) parts.push_back(p);
  record["parts"] = parts;
  for (Json& net : record["nets"]) {
    Json kept = Json::array();
    for (const Json& e : net["endpoints"])
      if (e.value("part", "") != id) kept.push_back(e);
    net["endpoints"] = kept;
  }
  Json nets = Json::array();
  for (const Json& net : record["nets"])
    if (net["endpoints"].size() >= 2) nets.push_back(net);
  record["nets"] = nets;
  return record;
}

}  // namespace

TEST(PartRules, KitMistakesAreNamedWithWhatToDo) {
  // No supply or ground is wired here. The row asks just that the GPIO34 error be among the
  // findings, so other findings do not disturb it.
  const Json esp32Display = Json::parse(R"({"schemaVersion":1,"parts":[{"id":"lcd1","kind":"lcd1602"}],
      "nets":[{"endpoints":[{"pin":"GPIO34"},{"part":"lcd1","terminal":"e"}]},
              {"endpoints":[{"pin":"GPIO18"},{"part":"lcd1","terminal":"rs"}]}]})");
  // The echo stays on GPIO19 while trigger and supply vary: GPIO35 with 3V3 tests the input-only
  // trigger, GPIO18 with 5V tests the echo's voltage.
  const auto esp32Sonar = [](const std::string& trig, const std::string& supply) {
    return Json::parse(R"({"schemaVersion":1,"parts":[{"id":"us1","kind":"ultrasonic"}],"nets":[
        {"endpoints":[{"pin":")" + supply + R"("},{"part":"us1","terminal":"vcc"}]},
        {"endpoints":[{"pin":"GND"},{"part":"us1","terminal":"gnd"}]},
        {"endpoints":[{"pin":")" + trig + R"("},{"part":"us1","terminal":"trig"}]},
        {"endpoints":[{"pin":"GPIO19"},{"part":"us1","terminal":"echo"}]}]})");
  };
  const struct {
    const char* what;
    Json record;
    // A reference, so the board must outlive the table.
    const Board& board;
    const char* error;    // "" when none
    const char* warning;  // "" when none; both empty: clean
  } cases[] = {
      {"the display and servo as the book wires them", displayAndServo(), mega(), "", ""},
      {"the lamp, fan and digit as the book wires them", lampFanAndDigit(), mega(), "", ""},
      {"a servo powered from a pin", rewired(displayAndServo(), "s1", "vplus", "D7"), mega(),
       "the servo (s1)'s vplus is wired to D7: a pin cannot power a servo — wire vplus to 5V", ""},
      {"a motor straight on a pin", rewired(without(lampFanAndDigit(), "d1"), "m1", "b", "D8"), mega(),
       "the motor (m1) is wired straight to D8: a pin cannot power a motor", ""},
      {"a motor with no diode", without(lampFanAndDigit(), "d1"), mega(), "",
       "the motor (m1) has no diode across it"},
      {"an RGB channel straight on its pin", rewired(lampFanAndDigit(), "rgb1", "green", "D47"), mega(),
       "", "the RGB LED (rgb1)'s green may need a series resistor"},
      {"a digit with no resistor anywhere", rewired(without(lampFanAndDigit(), "rc"), "dig", "common", "GND"), mega(),
       "", "the 7-segment digit (dig)'s a may need a series resistor"},
      {"a display with nothing on its contrast pin", rewired(displayAndServo(), "lcd1", "v0", ""),
       mega(), "", "the 16×2 display (lcd1)'s v0 (contrast) is not wired, so its text stays invisible"},
      {"a backlight straight on 5V", rewired(displayAndServo(), "lcd1", "a", "5V"), mega(), "",
       "the 16×2 display (lcd1)'s backlight (a) needs a resistor (220Ω)"},
      {"a display's enable line on an input-only pin", esp32Display, *findBoard("esp32"),
       "GPIO34 is input only and cannot drive the 16×2 display", ""},
      {"every sensor of a kit, as the book wires them", sensingKit(), mega(), "", ""},
      {"a thermometer on a digital pin", rewired(sensingKit(), "temp1", "vout", "D6"), mega(),
       "D6 cannot read analog values: the temperature sensor needs an analog pin", ""},
      {"a joystick axis on a digital pin", rewired(sensingKit(), "js1", "vry", "D6"), mega(),
       "D6 cannot read analog values: the joystick needs an analog pin", ""},
      {"a distance sensor without power", rewired(sensingKit(), "us1", "vcc", ""), mega(),
       "the distance sensor (us1)'s vcc is not wired to 5V", ""},
      {"a motion sensor without ground", rewired(sensingKit(), "pir1", "gnd", ""), mega(),
       "the motion sensor (pir1)'s gnd is not wired to GND", ""},
      {"a trigger on an input-only pin", esp32Sonar("GPIO35", "3V3"), *findBoard("esp32"),
       "GPIO35 is input only and cannot drive the distance sensor", ""},
      {"a 5 V echo into an ESP32 pin", esp32Sonar("GPIO18", "5V"), *findBoard("esp32"), "",
       "the distance sensor (us1)'s echo gives 5 V straight into GPIO19, an ESP32 pin made for 3.3 V"},
  };
  // Matches part of a line, so a row can stop before the advice that follows, such as the list of
  // pins to use.
  const auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  for (const auto& c : cases) {
    const auto read = Circuit::read(c.record);
    // Ends the whole test on failure, because `*read` below needs a value; the later rows then do
    // not run.
    ASSERT_TRUE(read.has_value()) << c.what << ": " << joinedErrors(read.error());
    const ValidationResult result = checkPins(*read, c.board);
    const std::string error = c.error, warning = c.warning;
    if (!error.empty()) {
      EXPECT_TRUE(!result.ok && has(result.errors, error)) << c.what << ": " << joinedErrors(result);
    }
    if (!warning.empty()) {
      EXPECT_TRUE(has(result.warnings, warning)) << c.what;
    }
    // Here warnings count as well as errors: a kit circuit that draws a mere warning fails its
    // row.
    if (error.empty() && warning.empty()) {
      EXPECT_TRUE(result.ok) << c.what << ": " << joinedErrors(result);
      // The text after << is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(result.warnings.empty()) << c.what << ": " << result.warnings.front();
    }
  }
}
