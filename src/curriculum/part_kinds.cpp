/*
 * Keeps one fixed table of electronic part kinds and answers questions about it. The name arrays
 * come first, the table entries refer to them for terminals, driven, read and answering legs, and
 * the functions at the end search or walk the table. Lookups go by exact text and one at a time,
 * and an unknown kind gives a null pointer, an empty view or nullopt, which callers must handle.
 * The table is constant data that lives as long as the program, so the pointers, spans and views
 * handed out stay valid and need no lock.
 */
#include "curriculum/circuit.h"

// The catalogue of part kinds: one entry per kind, read by everything that knows parts.

namespace wirelet::curriculum {

namespace {

// Shared by the led and diode entries, and the led's list of driven legs too, so a change here
// reaches both kinds. The order matters to code that takes terminals by position instead of by
// name.
constexpr std::array<std::string_view, 2> kLed{"anode", "cathode"};
// Two-ended parts with no polarity: resistor, pushbutton, photoresistor, motor and tilt_switch
// share these names. throughResistors and the motor rule ask for "a" and "b" by that text, so a
// rename has to be made there as well.
constexpr std::array<std::string_view, 2> kAB{"a", "b"};
// The wiper stands between the two ends, as on the part itself, so the potentiometer entry needs
// no legOrder.
constexpr std::array<std::string_view, 3> kPot{"t1", "wiper", "t2"};
// Used by capacitor, buzzer and piezo; for the last two it is also the driven list.
constexpr std::array<std::string_view, 2> kPosNeg{"pos", "neg"};
constexpr std::array<std::string_view, 3> kNpn{"base", "collector", "emitter"};
// "common" must keep this spelling: checkPartRules looks it up by name in entries with .common set
// and treats the other terminals as single colours or segments.
constexpr std::array<std::string_view, 4> kRgb{"red", "green", "blue", "common"};
// The servo rule finds the supply leg by the text "vplus", not through the entry's vcc field.
constexpr std::array<std::string_view, 3> kServo{"signal", "vplus", "gnd"};
// The a and b here are segments and have nothing to do with the a and b of kAB: a terminal name
// has meaning only together with its kind.
constexpr std::array<std::string_view, 9> kDigit{"a", "b", "c", "d", "e", "f", "g", "dp", "common"};
// Order by name, not by place on the part; kSlideLegs turns it into the physical order.
constexpr std::array<std::string_view, 3> kSlide{"common", "a", "b"};
// The supply leg is called "vs" here, where the other sensors say "vcc". The entry's .vcc = "vs"
// bridges that, so the supply rule can ask for the right terminal.
constexpr std::array<std::string_view, 3> kTmp36{"vs", "vout", "gnd"};
constexpr std::array<std::string_view, 4> kUltrasonic{"vcc", "trig", "echo", "gnd"};
// Signals first, supply last. The pins on the module stand in another order, which kJoystickLegs
// gives.
constexpr std::array<std::string_view, 5> kJoystick{"vrx", "vry", "sw", "vcc", "gnd"};
constexpr std::array<std::string_view, 3> kPir{"vcc", "out", "gnd"};
constexpr std::array<std::string_view, 5> kMatrix{"vcc", "gnd", "din", "cs", "clk"};
// Legs as they stand on the part: an RGB LED's red, the long common one, green, blue; a slide
// switch's common in the middle; a joystick's GND, +5V, VRx, VRy, SW.
constexpr std::array<std::size_t, 4> kRgbLegs{0, 3, 1, 2};
// Each number is an index into the kind's terminal array, listed leg by leg: {1, 0, 2} over kSlide
// reads a, common, b. Reordering kSlide without this line would put the wrong name on a leg.
constexpr std::array<std::size_t, 3> kSlideLegs{1, 0, 2};
// Over kJoystick, {4, 3, 0, 1, 2} reads gnd, vcc, vrx, vry, sw. Each index must occur exactly
// once, or one leg would be named twice and another left out.
constexpr std::array<std::size_t, 5> kJoystickLegs{4, 3, 0, 1, 2};
// The terminals the rules single out.
constexpr std::array<std::string_view, 1> kWiper{"wiper"};
// The names in these subsets are matched as text, so each must be spelled just as in the full
// terminal array of its kind, here kNpn.
constexpr std::array<std::string_view, 1> kBase{"base"};
constexpr std::array<std::string_view, 1> kSignal{"signal"};
constexpr std::array<std::string_view, 1> kVout{"vout"};
constexpr std::array<std::string_view, 1> kTrig{"trig"};
constexpr std::array<std::string_view, 1> kEcho{"echo"};
// Serves the joystick twice, as .reads and as .answers, so each axis is checked separately for too
// high a voltage.
constexpr std::array<std::string_view, 2> kStick{"vrx", "vry"};
constexpr std::array<std::string_view, 3> kMatrixBus{"din", "cs", "clk"};
// The 16 names of kLcd less vss, vdd, v0, a and k, which carry supply, contrast and backlight. rw
// counts as a bus line even though the usual wiring ties it to GND.
constexpr std::array<std::string_view, 11> kLcdBus{"rs", "rw", "e",  "d0", "d1", "d2",
                                                   "d3", "d4", "d5", "d6", "d7"};
// checkPartRules asks for "v0", "a" and "k" by name; in this kind a and k are the two ends of the
// backlight.
constexpr std::array<std::string_view, 16> kLcd{"vss", "vdd", "v0", "rs", "rw", "e",  "d0", "d1",
                                                "d2",  "d3",  "d4", "d5", "d6", "d7", "a",  "k"};

// Every part kind a circuit may hold, in catalogue order: its fixed terminals, its name in both
// languages, and what the tutor must know to wire it (said once, with the first kind it concerns).
constexpr std::array<PartKind, 22> kPartKinds{{
    {.kind = "led",
     .terminals = kLed,
     .en = "LED",
     .zh = "LED",
     .advice = "",
     .leg = {"anode", "long leg", "长脚"},
     .shows = "glow",
     .driven = kLed,
     .legSpan = 1},
    {.kind = "resistor", .terminals = kAB, .en = "resistor", .zh = "电阻", .advice = "", .namedByValue = true,
     .legSpan = 3},
    {.kind = "pushbutton",
     .terminals = kAB,
     .en = "button",
     .zh = "按钮",
     .advice = "",
     .acrossGap = true,
     .control = Control::contact,
     .buyEn = "push button",
     .printedOrder = true},
    {.kind = "photoresistor",
     .terminals = kAB,
     .en = "light sensor",
     .zh = "光敏电阻",
     .advice = "",
     .control = Control::light,
     .reads = kAB,
     .buyEn = "photoresistor"},
    {.kind = "potentiometer",
     .terminals = kPot,
     .en = "knob",
     .zh = "电位器",
     .advice = "",
     .leg = {"wiper", "middle leg", "中间的脚"},
     .control = Control::knob,
     .reads = kWiper,
     .buyEn = "knob (potentiometer)",
     .buyZh = "旋钮（电位器）"},
    {.kind = "capacitor",
     .terminals = kPosNeg,
     .en = "capacitor",
     .zh = "电容",
     .advice = "",
     .leg = {"pos", "long leg (+)", "长脚（+）"},
     .namedByValue = true},
    {.kind = "npn",
     .terminals = kNpn,
     .en = "transistor",
     .zh = "三极管",
     .advice = "",
     .driven = kBase,
     .buyEn = "NPN transistor",
     .buyZh = "NPN 三极管",
     .printedOrder = true},
    {.kind = "buzzer",
     .terminals = kPosNeg,
     .en = "buzzer",
     .zh = "蜂鸣器",
     .advice = "A buzzer beeps by itself while its pin is HIGH; a piezo (passive buzzer) plays the "
               "note the sketch gives with tone(pin, hertz).",
     .leg = {"pos", "its + leg", "+ 脚"},
     .shows = "sound",
     .driven = kPosNeg,
     .buyZh = "有源蜂鸣器",
     .legSpan = 3},
    // A passive buzzer: it sounds the note its pin toggles at.
    {.kind = "piezo",
     .terminals = kPosNeg,
     .en = "piezo speaker",
     .zh = "无源蜂鸣器",
     .advice = "",
     .leg = {"pos", "its + leg", "+ 脚"},
     .shows = "pitch",
     .driven = kPosNeg,
     .buyEn = "piezo speaker (passive buzzer)",
     .legSpan = 3},
    // Common cathode; value "common anode" for the other kind.
    {.kind = "rgb_led",
     .terminals = kRgb,
     .en = "RGB LED",
     .zh = "RGB 彩灯",
     .advice = "An rgb_led or seven_segment is common cathode (common to GND) unless its value is "
               "\"common anode\" (common to 5V); each colour or segment needs its own resistor.",
     .leg = {"common", "longest leg (common)", "最长的脚（公共端）"},
     .shows = "rgb",
     .driven = kRgb,
     .common = true,
     .legOrder = kRgbLegs,
     .printedOrder = true},
    {.kind = "servo",
     .terminals = kServo,
     .en = "servo",
     .zh = "舵机",
     .advice = "A servo's vplus goes to 5V, gnd to GND and only signal to a pin (the sketch uses "
               "Servo.h; ESP32Servo.h on the ESP32).",
     .shows = "angle",
     .driven = kSignal,
     .beside = true},
    // One digit, common cathode unless its value says "common anode".
    {.kind = "seven_segment",
     .terminals = kDigit,
     .en = "7-segment digit",
     .zh = "数码管",
     .advice = "",
     .shows = "segments",
     .driven = kDigit,
     .common = true},
    // An HD44780 16×2 character display on its parallel bus.
    {.kind = "lcd1602",
     .terminals = kLcd,
     .en = "16×2 display",
     .zh = "1602 液晶屏",
     .advice = "An lcd1602 (LiquidCrystal.h) needs vss and rw to GND, vdd to 5V, v0 to a "
               "potentiometer's wiper for contrast, a through a 220Ω resistor to 5V and k to GND.",
     .shows = "text",
     .driven = kLcdBus},
    // A small DC motor.
    {.kind = "motor",
     .terminals = kAB,
     .en = "motor",
     .zh = "小电机",
     .advice = "A motor never hangs from a pin: it goes between 5V and an npn's collector (emitter "
               "to GND, base through a 1kΩ resistor to a PWM pin), with a diode across it, cathode "
               "on the 5V side.",
     .shows = "speed",
     .beside = true,
     .buyEn = "small DC motor with a fan",
     .buyZh = "带风扇的小电机"},
    {.kind = "diode",
     .terminals = kLed,
     .en = "diode",
     .zh = "二极管",
     .advice = "",
     .leg = {"cathode", "the end with the band", "有色环的一头（负极）"},
     .legSpan = 3},
    // Common joined to a or to b.
    {.kind = "slide_switch",
     .terminals = kSlide,
     .en = "slide switch",
     .zh = "拨动开关",
     .advice = "",
     .leg = {"common", "middle leg", "中间的脚"},
     .control = Control::slide,
     .legOrder = kSlideLegs},
    // Closed while tilted.
    {.kind = "tilt_switch",
     .terminals = kAB,
     .en = "tilt switch",
     .zh = "倾斜开关",
     .advice = "",
     .leg = {"a", "either way round, one leg", "不分方向，一只脚"},
     .gesture = "tilt",
     .heldLook = "tilted",
     .control = Control::contact},
    // vout = 0.5 V + 10 mV per °C.
    {.kind = "tmp36",
     .terminals = kTmp36,
     .en = "temperature sensor",
     .zh = "温度传感器",
     .advice =
         "Sensors need their supply (vcc/vs to 5V, gnd to GND); a tmp36's vout and a joystick's vrx and "
         "vry go to analog pins (A0…), an ultrasonic's trig to a pin the sketch drives and echo to one "
         "it reads with pulseIn (cm = microseconds / 58); a joystick's sw, a tilt switch and a slide "
         "switch's common go to a pin read with INPUT_PULLUP, the other side to GND; a pir's out reads "
         "HIGH while it sees motion.",
     .leg = {"vs", "flat side towards you, +Vs", "平的一面朝你，+Vs 脚"},
     .control = Control::temperature,
     .reads = kVout,
     .vcc = "vs",
     .gnd = "gnd",
     .buyEn = "TMP36 temperature sensor",
     .buyZh = "TMP36 温度传感器",
     .printedOrder = true},
    // HC-SR04: echo high for the sound's round trip.
    {.kind = "ultrasonic",
     .terminals = kUltrasonic,
     .en = "distance sensor",
     .zh = "超声波测距模块",
     .advice = "",
     .leg = {"vcc", "its eyes looking out, VCC", "两只“眼睛”朝外，VCC 针脚"},
     .control = Control::echo,
     .driven = kTrig,
     .vcc = "vcc",
     .gnd = "gnd",
     .fiveVolt = true,
     .answers = kEcho,
     .buyEn = "HC-SR04 distance sensor",
     .buyZh = "HC-SR04 超声波测距模块",
     .printedOrder = true},
    // Two knobs and a button to ground.
    {.kind = "joystick",
     .terminals = kJoystick,
     .en = "joystick",
     .zh = "摇杆",
     .advice = "",
     .leg = {"gnd", "its pins towards you, GND", "针脚朝你，GND 针脚"},
     .heldLook = "pressed",
     .control = Control::stick,
     .reads = kStick,
     .vcc = "vcc",
     .gnd = "gnd",
     .answers = kStick,
     .buyEn = "joystick module",
     .buyZh = "摇杆模块",
     .legOrder = kJoystickLegs,
     .printedOrder = true},
    // Out high while it sees motion, and for 3 s after.
    {.kind = "pir",
     .terminals = kPir,
     .en = "motion sensor",
     .zh = "人体感应模块",
     .advice = "",
     .leg = {"vcc", "dome up, VCC", "白色圆顶朝上，VCC 针脚"},
     .gesture = "wave",
     .heldLook = "motion",
     .control = Control::motion,
     .vcc = "vcc",
     .gnd = "gnd",
     .buyEn = "PIR motion sensor",
     .printedOrder = true},
    // An 8×8 LED matrix on a MAX7219 module: the sketch's words come in on din, clocked by clk,
    // and are taken when cs rises.
    {.kind = "led_matrix",
     .terminals = kMatrix,
     .en = "8×8 LED matrix",
     .zh = "8×8 点阵",
     .advice = "An 8×8 matrix module (MAX7219) needs VCC on 5V and GND; din, cs and clk go to three "
               "pins the sketch drives, as LedControl lc(din, clk, cs, 1) names them; it starts "
               "asleep until lc.shutdown(0, false).",
     .leg = {"vcc", "its input side (DIN) towards you, VCC", "输入端（DIN）朝你，VCC 针脚"},
     .shows = "rows",
     .driven = kMatrixBus,
     .vcc = "vcc",
     .gnd = "gnd",
     .fiveVolt = true,
     .buyEn = "8×8 LED matrix module (MAX7219)",
     .buyZh = "8×8 点阵模块（MAX7219）",
     .printedOrder = true},
}};

}  // namespace

// Gives the whole entries in catalogue order, not just their terminals. The span looks into the
// table itself, so nothing is copied.
std::span<const PartKind> partTerminals() {
  return kPartKinds;
}

// The one lookup that returns a full entry; shownBy, kindName, neededParts and checkPartRules
// build on it. The match is exact and case-sensitive, so "LED" finds nothing while "led" does.
const PartKind* findPartKind(std::string_view kind) {
  // The loop variable has to be a reference: the address returned below must be that of the
  // table's entry, not of a copy that ends with the loop.
  for (const PartKind& entry : kPartKinds)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

// "led" gives "glow" and "servo" gives "angle". An unknown kind gives an empty view, so callers
// can compare the result without a null test.
std::string_view shownBy(std::string_view kind) {
  const PartKind* entry = findPartKind(kind);
  return entry == nullptr ? std::string_view() : entry->shows;
}

// Writes the catalogue as one text. With between ": ", joiner ", " and separator "; " it starts
// "led: anode, cathode; resistor: a, b; pushbutton: a, b".
std::string terminalList(std::string_view between, std::string_view joiner,
                         std::string_view separator) {
  std::string list;
  for (const PartKind& entry : kPartKinds) {
    // An empty list marks the first entry, so the separator falls between entries and never at
    // either end.
    if (!list.empty()) list += separator;
    list += std::string(entry.kind) + std::string(between);
    // The joiner goes before each terminal but the first, which follows `between` directly.
    for (std::size_t i = 0; i < entry.terminals.size(); ++i)
      list += (i ? std::string(joiner) : "") + std::string(entry.terminals[i]);
  }
  return list;
}

// nullopt says the kind is unknown, which a caller could not tell from an empty span. The span
// points at the constant arrays above and may be kept.
std::optional<std::span<const std::string_view>> terminalsOf(std::string_view kind) {
  for (const PartKind& entry : kPartKinds)
    if (entry.kind == kind) return entry.terminals;
  return std::nullopt;
}

// The caller owns the vector, but its views point at the table's literals, so they outlast it.
std::vector<std::string_view> partKinds() {
  std::vector<std::string_view> kinds;
  for (const PartKind& entry : kPartKinds) kinds.push_back(entry.kind);
  return kinds;
}

}  // namespace wirelet::curriculum
