// The boards' pinouts against their published pinouts, and what a circuit may ask of them.
#include "curriculum/pinout.h"

#include <gtest/gtest.h>

#include <set>

#include "curriculum/circuit.h"
#include "curriculum/circuit_life.h"
#include "support/circuit_json.h"

using namespace wirelet::curriculum;
using wirelet::testing::circuit;
using wirelet::testing::onPins;

namespace {

// Compares the pin tables of the Mega, Uno and ESP32, filtered by capability bits, with sets
// written out by hand. It then tests the lookups from roles and pin names to pins, numbers and
// labels. Small JSON circuits go through Circuit::read() and checkPins() for one board, or through
// validateCircuit(), which takes no board. The last test follows pin levels to the LEDs they
// light, and a supply pin to the name it is drawn with.
const Board& mega() { return *findBoard("mega"); }
const Board& esp32() { return *findBoard("esp32"); }
const Board& uno() { return *findBoard("uno"); }

// A pin needs all the bits in `all` and none of those in `none`; the default 0 rules nothing out.
// On the Mega, `kIn | kOut` without kAnalog gives D0–D53 and leaves out A0–A15. The result is a
// set, so table order does not matter and a name that stands at several places counts once.
std::set<std::string> namesThatCan(const Board& board, std::uint16_t all, std::uint16_t none = 0) {
  std::set<std::string> names;
  for (const BoardPin& pin : pinsOf(board))
    if ((pin.can & all) == all && (pin.can & none) == 0) names.insert(pin.name);
  return names;
}

// named("D", {0, 15}) gives D0 and D15.
std::set<std::string> named(const std::string& prefix, std::initializer_list<int> numbers) {
  std::set<std::string> names;
  for (int n : numbers) names.insert(prefix + std::to_string(n));
  return names;
}

// Both ends are included: range("A", 0, 15) gives sixteen names. With `from` above `to` the set is
// empty.
std::set<std::string> range(const std::string& prefix, int from, int to) {
  std::set<std::string> names;
  for (int n = from; n <= to; ++n) names.insert(prefix + std::to_string(n));
  return names;
}

// `a` is a copy that takes in the names of `b`; names in both appear once.
std::set<std::string> joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace

// The sets are compared whole, so a pin missing from a table fails just as an extra one does.
TEST(Pinout, TheTablesMatchThePublishedPinouts) {
  // Mega 2560: D0–D53 (PWM on 2–13 and 44–46), A0–A15, serial, I2C on 20/21, supply and ground.
  EXPECT_EQ(namesThatCan(mega(), kIn | kOut, kAnalog), range("D", 0, 53));
  EXPECT_EQ(namesThatCan(mega(), kPwm), joined(range("D", 2, 13), range("D", 44, 46)));
  EXPECT_EQ(namesThatCan(mega(), kAnalog), range("A", 0, 15));
  EXPECT_EQ(namesThatCan(mega(), kRx), named("D", {0, 15, 17, 19}));
  EXPECT_EQ(namesThatCan(mega(), kTx), named("D", {1, 14, 16, 18}));
  EXPECT_EQ(namesThatCan(mega(), kSda), named("D", {20}));
  EXPECT_EQ(namesThatCan(mega(), kScl), named("D", {21}));
  EXPECT_EQ(namesThatCan(mega(), kPower), (std::set<std::string>{"5V", "3V3", "VIN"}));
  // The analog pins are numbered on from D53: A0 is 54, so A3 is 54 + 3 = 57. On the Uno below
  // they follow D13, so A3 is 14 + 3 = 17.
  EXPECT_EQ(findPin(mega(), "A3")->number, 57);
  EXPECT_EQ(findPin(mega(), "D9")->label, "9 ~");
  EXPECT_EQ(findPin(mega(), "A3")->sketch, "A3");

  // Uno Rev3: D0–D13 (PWM on 3, 5, 6, 9, 10, 11), A0–A5 as 14–19, I2C on A4/A5.
  EXPECT_EQ(namesThatCan(uno(), kIn | kOut, kAnalog), range("D", 0, 13));
  EXPECT_EQ(namesThatCan(uno(), kPwm), named("D", {3, 5, 6, 9, 10, 11}));
  EXPECT_EQ(namesThatCan(uno(), kAnalog), range("A", 0, 5));
  EXPECT_EQ(namesThatCan(uno(), kSda), named("A", {4}));
  EXPECT_EQ(namesThatCan(uno(), kScl), named("A", {5}));
  EXPECT_EQ(namesThatCan(uno(), kRx), named("D", {0}));
  EXPECT_EQ(namesThatCan(uno(), kPower), (std::set<std::string>{"5V", "3V3", "VIN"}));
  EXPECT_EQ(findPin(uno(), "A3")->number, 17);
  EXPECT_EQ(findPin(uno(), "D22"), nullptr);

  // ESP32 Dev Module (38 pins): no flash pins, 34–39 input only, ADC1 and ADC2, DAC, I2C.
  const auto gpios = named("GPIO", {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23,
                                    25, 26, 27, 32, 33, 34, 35, 36, 39});
  EXPECT_EQ(namesThatCan(esp32(), kIn), gpios);
  for (int flash = 6; flash <= 11; ++flash)
    EXPECT_EQ(findPin(esp32(), "GPIO" + std::to_string(flash)), nullptr) << flash;
  // Asking for kIn while ruling out kOut leaves the pins that can read but not drive.
  EXPECT_EQ(namesThatCan(esp32(), kIn, kOut), named("GPIO", {34, 35, 36, 39}));
  EXPECT_EQ(namesThatCan(esp32(), kAnalog),
            named("GPIO", {0, 2, 4, 12, 13, 14, 15, 25, 26, 27, 32, 33, 34, 35, 36, 39}));
  EXPECT_EQ(namesThatCan(esp32(), kDac), named("GPIO", {25, 26}));
  EXPECT_EQ(namesThatCan(esp32(), kSda), named("GPIO", {21}));
  EXPECT_EQ(namesThatCan(esp32(), kScl), named("GPIO", {22}));
  // Ties the two capabilities together: an ESP32 pin that can be an output must offer PWM, and one
  // that is input only must not.
  EXPECT_EQ(namesThatCan(esp32(), kPwm), namesThatCan(esp32(), kOut));
  EXPECT_EQ(namesThatCan(esp32(), kPower), (std::set<std::string>{"3V3", "5V"}));
  std::set<std::string> careful;
  for (const BoardPin& pin : pinsOf(esp32()))
    if (pin.caution) careful.insert(pin.name);
  EXPECT_EQ(careful, named("GPIO", {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 25, 26, 27}));

  // Every pin sits on a header, each place once.
  for (const Board& board : boards()) {
    // A new set for each board, so two boards may use the same header name and place.
    std::set<std::pair<std::string, int>> places;
    for (const BoardPin& pin : pinsOf(board)) {
      EXPECT_FALSE(pin.header.empty()) << pin.name;
      // insert() reports false when the header and place are already taken, which shows two pins
      // drawn on one spot.
      EXPECT_TRUE(places.insert({pin.header, pin.place}).second) << board.id << " " << pin.name;
    }
  }
}

TEST(Pinout, RolesStandForTheBoardsOwnPins) {
  const struct {
    const Board& board;
    const char* role;
    const char* pin;
  } cases[] = {
      {mega(), "LED", "D13"}, {mega(), "DOUT", "D8"}, {mega(), "DIN", "D2"}, {mega(), "PWM", "D9"},
      {mega(), "ADC", "A0"}, {mega(), "VCC", "5V"}, {mega(), "GND", "GND"},
      {esp32(), "LED", "GPIO2"}, {esp32(), "DOUT", "GPIO18"}, {esp32(), "ADC", "GPIO34"},
      {esp32(), "VCC", "3V3"}, {uno(), "LED", "D13"}, {uno(), "PWM", "D9"}, {uno(), "ADC", "A0"},
  };
  for (const auto& c : cases) {
    const BoardPin* pin = resolvePin(c.board, c.role);
    // Must stop the test here, as the next line reads through the pointer.
    ASSERT_NE(pin, nullptr) << c.role;
    EXPECT_EQ(pin->name, c.pin) << c.board.id << " " << c.role;
  }
  EXPECT_EQ(resolvePin(esp32(), "D7"), nullptr);
  // A role is resolved to its pin first: PWM is D9 on the Mega, hence 9. A15 is 54 + 15 = 69.
  EXPECT_EQ(virtualPinOf("D10", mega()), 10);
  EXPECT_EQ(virtualPinOf("A15", mega()), 69);
  EXPECT_EQ(virtualPinOf("PWM", mega()), 9);
  EXPECT_EQ(virtualPinOf("A0", uno()), 14);
  EXPECT_EQ(virtualPinOf("D22", uno()), std::nullopt);
  // GPIO21 is a real ESP32 pin, unlike D22 on the Uno above, yet it too has no virtual pin number.
  EXPECT_EQ(virtualPinOf("GPIO21", esp32()), std::nullopt);
  EXPECT_EQ(pinLabel("D10", mega()), "Pin 10 ~");
  EXPECT_EQ(pinLabel("GPIO21", esp32()), "GPIO 21");
}


// Each case: a circuit on a board, and what the check says (an error or warning holding the text,
// or nothing at all).
TEST(Pinout, TheCheckNamesThePinAndWhatToDo) {
  // Serves two rows: clean on the Mega, refused on the ESP32, where D10 is not a pin name.
  const Json light = onPins({"D10", "D11", "D12"});
  Json joinedPins = onPins({"D7"});
  // D7 now stands in two nets, the LED's and this one, which has no part between the two pins.
  joinedPins["nets"].push_back(Json::parse(R"({"endpoints":[{"pin":"D7"},{"pin":"D8"}]})"));
  // The lambda is called on the spot with "D7", so `knobOn` is the finished circuit, not a
  // function. VCC and GND are roles, which leaves the wiper's pin as the one thing for the check
  // to refuse.
  const Json knobOn = [](const std::string& pin) {
    return circuit(R"([{"id":"k","kind":"potentiometer"}])",
                   R"([{"endpoints":[{"pin":"VCC"},{"part":"k","terminal":"t1"}]},
                       {"endpoints":[{"part":"k","terminal":"wiper"},{"pin":")" + pin + R"("}]},
                       {"endpoints":[{"part":"k","terminal":"t2"},{"pin":"GND"}]}])");
  }("D7");
  // A light sensor's pull-down to ground and an LED to ground: the LED hangs from its own pin,
  // not from the sensor's input-only one.
  const Json nightLight = circuit(
      R"([{"id":"ldr","kind":"photoresistor"},{"id":"r1","kind":"resistor"},{"id":"r2","kind":"resistor"},
          {"id":"led","kind":"led"}])",
      R"([{"endpoints":[{"pin":"VCC"},{"part":"ldr","terminal":"a"}]},
          {"endpoints":[{"part":"ldr","terminal":"b"},{"part":"r1","terminal":"a"},{"pin":"GPIO34"}]},
          {"endpoints":[{"part":"r1","terminal":"b"},{"pin":"GND"}]},
          {"endpoints":[{"pin":"GPIO18"},{"part":"r2","terminal":"a"}]},
          {"endpoints":[{"part":"r2","terminal":"b"},{"part":"led","terminal":"anode"}]},
          {"endpoints":[{"part":"led","terminal":"cathode"},{"pin":"GND"}]}])");
  // In the row with DOUT and D8 the two names meet because DOUT resolves to D8 on the Mega, so two
  // LEDs would share one pin.
  const struct {
    const char* what;
    Json record;
    const Board& board;
    const char* error;    // "" when none is expected
    const char* warning;  // "" when none is expected
  } cases[] = {
      {"a traffic light on three pins", light, mega(), "", ""},
      {"a Mega pin on the ESP32", light, esp32(), "D10 is not a pin of the ESP32 Dev Module — use one of", ""},
      {"a role and its pin", onPins({"DOUT", "D8"}), mega(), "DOUT and D8 are one pin of the Arduino Mega 2560 (8 ~): name it one way only", ""},
      {"two pins joined", joinedPins, mega(), "D7 and D8 are wired straight together", ""},
      {"a knob on a digital pin", knobOn, mega(),
       "D7 cannot read analog values: the knob needs an analog pin — use one of A0–A15", ""},
      {"an LED on an input-only pin", onPins({"GPIO34"}), esp32(),
       "GPIO34 is input only and cannot drive the LED", ""},
      {"a light sensor on an input-only pin beside an LED", nightLight, esp32(), "", ""},
      {"the USB serial pins", onPins({"D0"}), mega(), "", "D0: carries the USB serial"},
      {"a strapping pin", onPins({"GPIO12"}), esp32(), "", "a strapping pin"},
  };
  for (const auto& c : cases) {
    const auto read = Circuit::read(c.record);
    // Reading must succeed for every row, even the faulty ones: their faults are for checkPins()
    // to find, not the reader.
    ASSERT_TRUE(read.has_value()) << c.what << ": " << joinedErrors(read.error());
    const ValidationResult result = checkPins(*read, c.board);
    const auto has = [](const std::vector<std::string>& list, const std::string& text) {
      for (const std::string& line : list)
        if (line.find(text) != std::string::npos) return true;
      return false;
    };
    // Rows that expect a warning come through here too, so D0 and GPIO12 must be warned about and
    // still pass.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(result.ok) << c.what << ": " << joinedErrors(result);
    } else {
      EXPECT_TRUE(!result.ok && has(result.errors, c.error)) << c.what << ": " << joinedErrors(result);
    }
    if (!std::string(c.warning).empty()) {
      EXPECT_TRUE(has(result.warnings, c.warning)) << c.what;
    }
  }
  // Names no board has, and two supplies, are refused before any board is asked.
  const auto unknown = validateCircuit(onPins({"D99"}));
  // Stops before errors[0] is read from what could be an empty list.
  ASSERT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.errors[0].starts_with("unknown board pin: D99 (use a role")) << unknown.errors[0];
  const auto supplies = validateCircuit(circuit(R"([{"id":"r","kind":"resistor"},{"id":"s","kind":"resistor"}])",
      R"([{"endpoints":[{"pin":"5V"},{"part":"r","terminal":"a"}]},{"endpoints":[{"pin":"3V3"},{"part":"s","terminal":"a"}]},
          {"endpoints":[{"part":"r","terminal":"b"},{"part":"s","terminal":"b"},{"pin":"GND"}]}])"));
  ASSERT_FALSE(supplies.ok);
  // 3V3 is named before 5V although the circuit lists 5V first, so the message does not follow the
  // circuit's order.
  EXPECT_EQ(supplies.errors[0], "the circuit uses two supply pins (3V3 and 5V): a breadboard has one + rail — use one of them");
}

// Three LEDs on three pins each follow their own pin; the supply keeps the name the circuit gave it.
TEST(Pinout, EachLedFollowsItsOwnPinAndTheSupplyIsDrawnAsNamed) {
  const Json light = onPins({"D10", "D11", "D12"});
  const Circuit read = *Circuit::read(light);
  EXPECT_EQ(read.signalPins(), (std::vector<std::string>{"D10", "D11", "D12"}));
  std::map<int, double> glow;
  // D11 alone is high. The keys are part indexes: the LEDs are parts 0, 2 and 4, and an entry for
  // a part between them would make the maps differ.
  for (const PartShow& show : showParts(read, {{"D10", 0.0}, {"D11", 1.0}, {"D12", 0.0}}))
    glow[show.part] = show.glow;
  EXPECT_EQ(glow, (std::map<int, double>{{0, 0.0}, {2, 1.0}, {4, 0.0}}));

  // The supply is named by its pin, 3V3, not by the role VCC.
  const Circuit lit = *Circuit::read(circuit(R"([{"id":"r","kind":"resistor"}])",
      R"([{"endpoints":[{"pin":"3V3"},{"part":"r","terminal":"a"}]},{"endpoints":[{"part":"r","terminal":"b"},{"pin":"GND"}]}])"));
  EXPECT_TRUE(lit.vccUsed());
  EXPECT_EQ(lit.supplyPin(), "3V3");
  // VCC on the Mega resolves to 5V by default, but a circuit that names 3V3 gets that label
  // instead. Drawing 5V here would tell a child to use the wrong supply.
  EXPECT_EQ(lit.pinLabel("VCC", mega()), "3V3");
  EXPECT_TRUE(checkPins(lit, mega()).ok);
}
