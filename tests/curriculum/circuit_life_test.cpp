// What the board's pins do to a circuit's parts, from the circuit model alone.
#include "curriculum/circuit_life.h"

#include <gtest/gtest.h>

#include "curriculum/boards.h"
#include "curriculum/lessons.h"
#include "support/circuit_json.h"

using namespace wirelet::curriculum;

namespace {

using wirelet::testing::checked;
using wirelet::testing::circuit;

// Part indexes count from 0 in the circuit's parts list; the table below puts led1 first in each
// circuit, so the default finds it. A part with no entry in the show gives -1, which no case
// expects, so an LED left out fails the comparison instead of passing as dark.
double glowOf(const Json& c, const PinOutputs& pins, int part = 0) {
  for (const PartShow& s : showParts(checked(c), pins))
    if (s.part == part) return s.glow;
  return -1;
}

// Searches the lessons of the first board only. A misspelt id throws, so the calling test fails at
// once with the id as its message instead of running on an empty circuit.
const Json& lesson(const std::string& id) {
  for (const Lesson& l : lessonsForBoard(boards()[0]))
    if (l.id == id) return l.circuitModel->record();
  throw std::logic_error(id);
}

}  // namespace

TEST(CircuitLife, LedsGlowWithTheirPinOnlyWhenTheCircuitIsClosed) {
  const struct {
    const char* what;
    Json circuit;
    // Level of each driven pin by role: 0.0 is low, 1.0 is high, and a value between is the duty.
    // Leaving a pin out is not the same as 0.0: DOUT at 0.0 sinks current from VCC and lights the
    // LED, while an empty map means that nothing drives the pin.
    PinOutputs pins;
    // Expected glow of part 0 on the same scale as the pins, so a duty of 0.5 through a closed
    // circuit gives 0.5.
    double glow;
  } cases[] = {
      {"a tutor's LED on pin 9 through a resistor, at half duty",
       circuit(R"([{"id":"led1","kind":"led"},{"id":"r1","kind":"resistor"}])",
               R"([{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},
                   {"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},
                   {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}])"),
       {{"PWM", 0.5}}, 0.5},
      {"the same with the pin low", circuit(R"([{"id":"led1","kind":"led"},{"id":"r1","kind":"resistor"}])",
               R"([{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},
                   {"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},
                   {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}])"),
       {{"PWM", 0.0}}, 0.0},
      {"no path to ground: dark, however high the pin",
       circuit(R"([{"id":"led1","kind":"led"},{"id":"r1","kind":"resistor"}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"a"}]},
                   {"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]}])"),
       {{"DOUT", 1.0}}, 0.0},
      {"wired backwards: dark", circuit(R"([{"id":"led1","kind":"led"}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"led1","terminal":"cathode"}]},
                   {"endpoints":[{"part":"led1","terminal":"anode"},{"pin":"GND"}]}])"),
       {{"DOUT", 1.0}}, 0.0},
      {"from the supply into a pin driven low: lit", circuit(R"([{"id":"led1","kind":"led"}])",
               R"([{"endpoints":[{"pin":"VCC"},{"part":"led1","terminal":"anode"}]},
                   {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"DOUT"}]}])"),
       {{"DOUT", 0.0}}, 1.0},
      {"a pin not driving (an input): dark", circuit(R"([{"id":"led1","kind":"led"}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"led1","terminal":"anode"}]},
                   {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}])"),
       {}, 0.0},
  };
  // The row's text is the only thing that tells the cases apart in a failure, as all of them share
  // this line.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(glowOf(c.circuit, c.pins), c.glow) << c.what;
  // The lessons: fade on pin 9, the button's LED on pin 8.
  EXPECT_DOUBLE_EQ(glowOf(lesson("fade"), {{"PWM", 0.25}}, 1), 0.25);
  // In this lesson the LED is the third part, so its index is 2; in the fade lesson above it is 1.
  EXPECT_DOUBLE_EQ(glowOf(lesson("button"), {{"DOUT", 1.0}}, 2), 1.0);
}

TEST(CircuitLife, ButtonsAndSensorsBecomeControls) {
  const CircuitControls button = circuitControls(checked(lesson("button")));
  // Must be an ASSERT: the next lines index element 0, which does not exist if no button was
  // found. The size checks further down guard their lines the same way.
  ASSERT_EQ(button.buttons.size(), 1u);
  EXPECT_EQ(button.buttons[0].pin, "DIN");
  EXPECT_FALSE(button.buttons[0].pressedLevel) << "to ground: pressed reads low";
  const CircuitControls night = circuitControls(checked(lesson("nightlight")));
  ASSERT_EQ(night.sliders.size(), 1u);
  EXPECT_EQ(night.sliders[0].kind, "light");
  EXPECT_EQ(night.sliders[0].pin, "ADC");
  EXPECT_TRUE(night.sliders[0].brightIsHigh) << "the lesson's sensor goes to 5V";
  // The nightlight divider turned round: sensor to ground, fixed resistor to the supply. More
  // light lowers a photoresistor's resistance, which pulls the ADC point towards ground, so the
  // reading falls as the light grows.
  const CircuitControls toGround = circuitControls(checked(circuit(
      R"([{"id":"ldr","kind":"photoresistor"},{"id":"r","kind":"resistor"}])",
      R"([{"endpoints":[{"pin":"ADC"},{"part":"ldr","terminal":"a"},{"part":"r","terminal":"a"}]},
          {"endpoints":[{"part":"ldr","terminal":"b"},{"pin":"GND"}]},
          {"endpoints":[{"part":"r","terminal":"b"},{"pin":"VCC"}]}])")));
  ASSERT_EQ(toGround.sliders.size(), 1u);
  EXPECT_FALSE(toGround.sliders[0].brightIsHigh) << "to ground: brighter reads lower";
  // Only the wiper is wired here; t1 and t2 stay open, and the knob must still become a slider.
  // The button in the same circuit joins DIN to VCC, the opposite of the lesson's button, so its
  // pressed level turns to true.
  const CircuitControls knob = circuitControls(checked(circuit(
      R"([{"id":"k","kind":"potentiometer"},{"id":"b","kind":"pushbutton"}])",
      R"([{"endpoints":[{"pin":"ADC"},{"part":"k","terminal":"wiper"}]},
          {"endpoints":[{"pin":"DIN"},{"part":"b","terminal":"b"}]},
          {"endpoints":[{"part":"b","terminal":"a"},{"pin":"VCC"}]}])")));
  ASSERT_EQ(knob.sliders.size(), 1u);
  EXPECT_EQ(knob.sliders[0].kind, "knob");
  ASSERT_EQ(knob.buttons.size(), 1u);
  EXPECT_TRUE(knob.buttons[0].pressedLevel) << "to the supply: pressed reads high";
  // A button joined to nothing that could drive its pin gives no control.
  EXPECT_TRUE(circuitControls(checked(circuit(R"([{"id":"b","kind":"pushbutton"}])",
                                      R"([{"endpoints":[{"pin":"DIN"},{"part":"b","terminal":"a"}]}])")))
                  .buttons.empty());
}
