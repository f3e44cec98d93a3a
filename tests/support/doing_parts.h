#pragma once

// Two circuits with the parts that do more than light up, wired as a starter kit's book wires
// them: a 16×2 display in 4-bit mode with its contrast knob and backlight resistor, and a servo;
// an RGB LED with three resistors, a motor driven through a transistor with a diode across it,
// and a 7-segment digit with one resistor on its common leg.

#include "curriculum/circuit.h"

namespace wirelet::testing {

inline curriculum::Json displayAndServo() {
  return curriculum::Json::parse(R"json({"schemaVersion":1,"parts":[
 {"id":"lcd1","kind":"lcd1602"},{"id":"pot1","kind":"potentiometer","value":"10kΩ"},
 {"id":"r1","kind":"resistor","value":"220Ω"},{"id":"s1","kind":"servo"}],
"nets":[
 {"endpoints":[{"pin":"GND"},{"part":"lcd1","terminal":"vss"},{"part":"lcd1","terminal":"rw"},{"part":"lcd1","terminal":"k"},{"part":"pot1","terminal":"t2"},{"part":"s1","terminal":"gnd"}]},
 {"endpoints":[{"pin":"5V"},{"part":"lcd1","terminal":"vdd"},{"part":"pot1","terminal":"t1"},{"part":"r1","terminal":"a"},{"part":"s1","terminal":"vplus"}]},
 {"endpoints":[{"part":"pot1","terminal":"wiper"},{"part":"lcd1","terminal":"v0"}]},
 {"endpoints":[{"part":"r1","terminal":"b"},{"part":"lcd1","terminal":"a"}]},
 {"endpoints":[{"pin":"D12"},{"part":"lcd1","terminal":"rs"}]},
 {"endpoints":[{"pin":"D11"},{"part":"lcd1","terminal":"e"}]},
 {"endpoints":[{"pin":"D5"},{"part":"lcd1","terminal":"d4"}]},
 {"endpoints":[{"pin":"D4"},{"part":"lcd1","terminal":"d5"}]},
 {"endpoints":[{"pin":"D3"},{"part":"lcd1","terminal":"d6"}]},
 {"endpoints":[{"pin":"D2"},{"part":"lcd1","terminal":"d7"}]},
 {"endpoints":[{"pin":"D9"},{"part":"s1","terminal":"signal"}]}]})json");
}

inline curriculum::Json lampFanAndDigit() {
  return curriculum::Json::parse(R"json({"schemaVersion":1,"parts":[
 {"id":"rgb1","kind":"rgb_led"},{"id":"rr","kind":"resistor","value":"220Ω"},{"id":"rg","kind":"resistor","value":"220Ω"},{"id":"rb","kind":"resistor","value":"220Ω"},
 {"id":"m1","kind":"motor"},{"id":"q1","kind":"npn"},{"id":"d1","kind":"diode"},{"id":"rq","kind":"resistor","value":"1kΩ"},
 {"id":"dig","kind":"seven_segment"},{"id":"rc","kind":"resistor","value":"220Ω"}],
"nets":[
 {"endpoints":[{"pin":"D44"},{"part":"rr","terminal":"a"}]},{"endpoints":[{"part":"rr","terminal":"b"},{"part":"rgb1","terminal":"red"}]},
 {"endpoints":[{"pin":"D45"},{"part":"rg","terminal":"a"}]},{"endpoints":[{"part":"rg","terminal":"b"},{"part":"rgb1","terminal":"green"}]},
 {"endpoints":[{"pin":"D46"},{"part":"rb","terminal":"a"}]},{"endpoints":[{"part":"rb","terminal":"b"},{"part":"rgb1","terminal":"blue"}]},
 {"endpoints":[{"pin":"GND"},{"part":"rgb1","terminal":"common"},{"part":"q1","terminal":"emitter"},{"part":"rc","terminal":"b"}]},
 {"endpoints":[{"pin":"5V"},{"part":"m1","terminal":"a"},{"part":"d1","terminal":"cathode"}]},
 {"endpoints":[{"part":"m1","terminal":"b"},{"part":"d1","terminal":"anode"},{"part":"q1","terminal":"collector"}]},
 {"endpoints":[{"pin":"D9"},{"part":"rq","terminal":"a"}]},{"endpoints":[{"part":"rq","terminal":"b"},{"part":"q1","terminal":"base"}]},
 {"endpoints":[{"part":"dig","terminal":"common"},{"part":"rc","terminal":"a"}]},
 {"endpoints":[{"pin":"D22"},{"part":"dig","terminal":"a"}]},{"endpoints":[{"pin":"D23"},{"part":"dig","terminal":"b"}]},
 {"endpoints":[{"pin":"D24"},{"part":"dig","terminal":"c"}]},{"endpoints":[{"pin":"D25"},{"part":"dig","terminal":"d"}]},
 {"endpoints":[{"pin":"D26"},{"part":"dig","terminal":"e"}]},{"endpoints":[{"pin":"D27"},{"part":"dig","terminal":"f"}]},
 {"endpoints":[{"pin":"D28"},{"part":"dig","terminal":"g"}]}]})json");
}

// Every sensing part of a kit on one Mega: a distance sensor (trig D7, echo D8), a temperature
// sensor on A0, a joystick on A1, A2 and D2, a tilt switch on D3 and a slide switch on D4 (each
// to ground; the slide's b to 5V), and a motion sensor on D5.
inline curriculum::Json sensingKit() {
  return curriculum::Json::parse(R"json({"schemaVersion":1,"parts":[
    {"id":"us1","kind":"ultrasonic"},{"id":"temp1","kind":"tmp36"},{"id":"js1","kind":"joystick"},
    {"id":"t1","kind":"tilt_switch"},{"id":"sw1","kind":"slide_switch"},{"id":"pir1","kind":"pir"}],
  "nets":[
    {"endpoints":[{"pin":"5V"},{"part":"us1","terminal":"vcc"},{"part":"temp1","terminal":"vs"},
                  {"part":"js1","terminal":"vcc"},{"part":"sw1","terminal":"b"},{"part":"pir1","terminal":"vcc"}]},
    {"endpoints":[{"pin":"GND"},{"part":"us1","terminal":"gnd"},{"part":"temp1","terminal":"gnd"},
                  {"part":"js1","terminal":"gnd"},{"part":"t1","terminal":"b"},{"part":"sw1","terminal":"a"},
                  {"part":"pir1","terminal":"gnd"}]},
    {"endpoints":[{"pin":"D7"},{"part":"us1","terminal":"trig"}]},
    {"endpoints":[{"pin":"D8"},{"part":"us1","terminal":"echo"}]},
    {"endpoints":[{"pin":"A0"},{"part":"temp1","terminal":"vout"}]},
    {"endpoints":[{"pin":"A1"},{"part":"js1","terminal":"vrx"}]},
    {"endpoints":[{"pin":"A2"},{"part":"js1","terminal":"vry"}]},
    {"endpoints":[{"pin":"D2"},{"part":"js1","terminal":"sw"}]},
    {"endpoints":[{"pin":"D3"},{"part":"t1","terminal":"a"}]},
    {"endpoints":[{"pin":"D4"},{"part":"sw1","terminal":"common"}]},
    {"endpoints":[{"pin":"D5"},{"part":"pir1","terminal":"out"}]}]})json");
}

// An 8×8 matrix module as LedControl lc(12, 11, 10, 1) drives it.
inline curriculum::Json ledMatrix() {
  return curriculum::Json::parse(R"json({"schemaVersion":1,"parts":[{"id":"m1","kind":"led_matrix"}],
  "nets":[
    {"endpoints":[{"pin":"5V"},{"part":"m1","terminal":"vcc"}]},
    {"endpoints":[{"pin":"GND"},{"part":"m1","terminal":"gnd"}]},
    {"endpoints":[{"pin":"D12"},{"part":"m1","terminal":"din"}]},
    {"endpoints":[{"pin":"D10"},{"part":"m1","terminal":"cs"}]},
    {"endpoints":[{"pin":"D11"},{"part":"m1","terminal":"clk"}]}]})json");
}

}  // namespace wirelet::testing
