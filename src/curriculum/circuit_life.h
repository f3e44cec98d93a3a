#pragma once

// What a running board's pins do to the parts of a circuit, worked out from the circuit model
// alone (any circuit, the tutor's too): which LEDs glow and how brightly, which buzzers sound,
// and which parts give the board an input (a button a child can press, a light sensor or knob
// a slider can turn).

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// What the board drives on a pin, by role ("PWM", "DOUT", "LED", …): 0 (low) to 1 (high), a
// PWM duty in between. A pin that is not listed is not driving (an input, or not started).
using PinOutputs = std::map<std::string, double>;

struct PartShow {
  int part = 0;        // index in the circuit's parts
  double glow = 0;     // LEDs: 0 dark … 1 fully lit
  bool sounding = false;  // buzzers and piezos
  std::array<double, 3> rgb{};  // an RGB LED's red, green and blue, each 0–1
  std::string segments;         // a digit's lit segments, in the order a b c d e f g dp
  double speed = 0;             // a motor: 0 still … 1 full speed
  bool operator==(const PartShow&) const = default;
};

// Every LED, buzzer, piezo, RGB LED, digit and motor of a valid circuit and what it shows. An LED
// glows when its anode reaches a driving pin or the supply and its cathode reaches ground or a
// pin driven low, through any number of resistors; with no such path it stays dark, whatever the
// pins do. An RGB LED's channels and a digit's segments are LEDs that share their common leg. A
// motor turns with what reaches it across, a transistor below it passing as much as its base
// is driven.
std::vector<PartShow> showParts(const Circuit& circuit, const PinOutputs& pins);

// The digit a 7-segment pattern shows ("abcdef" is 0; "dp" aside), with the usual ways of
// drawing 6, 7 and 9; none for a pattern that is no digit.
std::optional<int> digitShown(std::string segments);

// A push button that pulls a pin to ground (pressed reads low) or to the supply (high); a tilt
// switch (tilted is pressed), a joystick's push, a motion sensor (pressed while it sees motion).
struct ButtonControl {
  int part = 0;
  std::string pin;  // its role
  bool pressedLevel = false;
  // What the pin reads when let go: its resistor's rail (a pull-up or pull-down in the circuit);
  // none: whatever the sketch sets, its own pull-up or nothing.
  std::optional<bool> releasedLevel;
  double holdsMs = 0;  // a motion sensor stays on this long after the motion
  std::string_view gesture = "press";  // what the child does to it: "press", "tilt", "wave"
  std::string_view heldLook = "";      // the key of its look that says it is held, if any
};
// A light sensor or knob, a temperature sensor, or one axis of a joystick on an analog pin: the
// child sets its reading with a slider.
struct SliderControl {
  int part = 0;
  std::string pin;
  std::string kind;  // "light", "knob", "temperature", "x" or "y"
  bool brightIsHigh = true;  // light: more light reads higher (the sensor goes to the supply)
};
// The reading (0–1023, 5 V reference) a slider at `value` gives its pin: a light sensor or knob
// 0–1 of the scale, a temperature sensor degrees Celsius (0.5 V + 10 mV/°C), an axis 0–1.
int sliderReading(const SliderControl& slider, double value);
// A slider's range in its part's own unit, and where it starts: a light sensor or knob 0–1, a
// temperature sensor −40–125 °C (20), a joystick's axis 0–1 (the middle), a distance 2–400 cm
// (100). The window's sliders run 0–1023 across the range.
struct SliderRange {
  double lo, hi, start;
  std::string_view unit;  // "" for none
};
SliderRange sliderRange(std::string_view kind);
// What a slider of `kind` at `place` (0–1023; none: where it starts) stands for.
double sliderValue(std::string_view kind, std::optional<int> place);
// A strip control's number: the part's, and for a joystick's y axis that plus kSecondAxis.
inline constexpr int kSecondAxis = 1 << 16;
int controlKey(const SliderControl& slider);
// A slide switch: the pin reads what the side the switch is flipped to joins it to.
struct SwitchControl {
  int part = 0;
  std::string pin;
  std::optional<bool> atA, atB;  // none: nothing, the pin's pull-up
};
// A distance sensor's trigger and echo pins.
struct EchoControl {
  int part = 0;
  std::string trig, echo;
};
struct CircuitControls {
  std::vector<ButtonControl> buttons;
  std::vector<SliderControl> sliders;
  std::vector<SwitchControl> switches;
  std::vector<EchoControl> echoes;
};
// The sound's round trip to an object `cm` away, as a distance sensor times it (58.3 µs a cm).
double echoMicros(double cm);
CircuitControls circuitControls(const Circuit& circuit);

}  // namespace wirelet::curriculum
