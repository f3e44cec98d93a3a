#include "curriculum/circuit.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/js_text.h"
#include "base/utf8.h"
#include "curriculum/circuit_stats.h"
#include "curriculum/pinout.h"

namespace wirelet::curriculum {

namespace {

constexpr std::array<std::string_view, 2> kLed{"anode", "cathode"};
constexpr std::array<std::string_view, 2> kAB{"a", "b"};
constexpr std::array<std::string_view, 3> kPot{"t1", "wiper", "t2"};
constexpr std::array<std::string_view, 2> kPosNeg{"pos", "neg"};
constexpr std::array<std::string_view, 3> kNpn{"base", "collector", "emitter"};
constexpr std::array<std::string_view, 4> kRgb{"red", "green", "blue", "common"};
constexpr std::array<std::string_view, 3> kServo{"signal", "vplus", "gnd"};
constexpr std::array<std::string_view, 9> kDigit{"a", "b", "c", "d", "e", "f", "g", "dp", "common"};
constexpr std::array<std::string_view, 3> kSlide{"common", "a", "b"};
constexpr std::array<std::string_view, 3> kTmp36{"vs", "vout", "gnd"};
constexpr std::array<std::string_view, 4> kUltrasonic{"vcc", "trig", "echo", "gnd"};
constexpr std::array<std::string_view, 5> kJoystick{"vrx", "vry", "sw", "vcc", "gnd"};
constexpr std::array<std::string_view, 3> kPir{"vcc", "out", "gnd"};
// Legs as they stand on the part: an RGB LED's red, the long common one, green, blue; a slide
// switch's common in the middle; a joystick's GND, +5V, VRx, VRy, SW.
constexpr std::array<std::size_t, 4> kRgbLegs{0, 3, 1, 2};
constexpr std::array<std::size_t, 3> kSlideLegs{1, 0, 2};
constexpr std::array<std::size_t, 5> kJoystickLegs{4, 3, 0, 1, 2};
// The terminals the rules single out.
constexpr std::array<std::string_view, 1> kWiper{"wiper"};
constexpr std::array<std::string_view, 1> kBase{"base"};
constexpr std::array<std::string_view, 1> kSignal{"signal"};
constexpr std::array<std::string_view, 1> kVout{"vout"};
constexpr std::array<std::string_view, 1> kTrig{"trig"};
constexpr std::array<std::string_view, 1> kEcho{"echo"};
constexpr std::array<std::string_view, 2> kStick{"vrx", "vry"};
constexpr std::array<std::string_view, 11> kLcdBus{"rs", "rw", "e",  "d0", "d1", "d2",
                                                   "d3", "d4", "d5", "d6", "d7"};
constexpr std::array<std::string_view, 16> kLcd{"vss", "vdd", "v0", "rs", "rw", "e",  "d0", "d1",
                                                "d2",  "d3",  "d4", "d5", "d6", "d7", "a",  "k"};

// Every part kind a circuit may hold, in catalogue order: its fixed terminals, its name in both
// languages, and what the tutor must know to wire it (said once, with the first kind it concerns).
constexpr std::array<PartKind, 21> kPartKinds{{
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
}};

using base::member;

bool isText(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// A value as error messages show it: long texts end in "…", so a message stays readable.
std::string text(const Json* value) {
  std::string shown = base::jsText(value);
  const std::string_view cut = base::firstCodePoints(shown, kMaxCircuitText);
  if (cut.size() < shown.size()) shown = std::string(cut) + "…";
  return shown;
}

// A key that equal JSON ids share (1 and 1.0 are one id, as in comparison), for lookups in
// constant time.
std::string idKey(const Json& id) {
  if (id.is_string()) return "s" + id.get_ref<const std::string&>();
  if (id.is_number()) return "n" + Json(id.get<double>()).dump();
  return "j" + id.dump();
}

// The parts recorded under their ids: the first part with an id wins.
class PartIndex {
 public:
  void record(const Json& id, const Json& part) { parts_.emplace(idKey(id), &part); }
  bool has(const Json& id) const { return find(id) != nullptr; }
  const Json* find(const Json& id) const {
    const auto found = parts_.find(idKey(id));
    return found == parts_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string, const Json*> parts_;
};

// Texts longer than the limit, each with where it was found.
void checkLength(const Json* value, std::string_view what, std::vector<std::string>& errors) {
  if (value == nullptr || !value->is_string()) return;
  const std::string& shown = value->get_ref<const std::string&>();
  if (base::codePoints(shown) <= kMaxCircuitText) return;
  errors.push_back(std::string(what) + " \"" + text(value) + "\" is longer than " +
                   std::to_string(kMaxCircuitText) + " characters: use a short one");
}

std::atomic<std::uint64_t> checks{0};

}  // namespace

std::uint64_t circuitChecks() {
  return checks.load(std::memory_order_relaxed);
}

std::span<const PartKind> partTerminals() {
  return kPartKinds;
}

const PartKind* findPartKind(std::string_view kind) {
  for (const PartKind& entry : kPartKinds)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

std::string_view shownBy(std::string_view kind) {
  const PartKind* entry = findPartKind(kind);
  return entry == nullptr ? std::string_view() : entry->shows;
}

std::string terminalList(std::string_view between, std::string_view joiner,
                         std::string_view separator) {
  std::string list;
  for (const PartKind& entry : kPartKinds) {
    if (!list.empty()) list += separator;
    list += std::string(entry.kind) + std::string(between);
    for (std::size_t i = 0; i < entry.terminals.size(); ++i)
      list += (i ? std::string(joiner) : "") + std::string(entry.terminals[i]);
  }
  return list;
}

std::optional<std::span<const std::string_view>> terminalsOf(std::string_view kind) {
  for (const PartKind& entry : kPartKinds)
    if (entry.kind == kind) return entry.terminals;
  return std::nullopt;
}

std::vector<std::string_view> partKinds() {
  std::vector<std::string_view> kinds;
  for (const PartKind& entry : kPartKinds) kinds.push_back(entry.kind);
  return kinds;
}

bool isBoardPin(std::string_view pin) {
  return std::find(kBoardPins.begin(), kBoardPins.end(), pin) != kBoardPins.end() ||
         isAnyBoardsPin(pin);
}

bool isSupplyPin(std::string_view pin) {
  return pin == "VCC" || pin == "5V" || pin == "3V3" || pin == "VIN";
}

std::string pinLabel(std::string_view pin, const Board& board) {
  if (pin == "LED") return board.labels.led;
  if (pin == "DOUT") return board.labels.dOut;
  if (pin == "DIN") return board.labels.dIn;
  if (pin == "PWM") return board.labels.pwm;
  if (pin == "ADC") return board.labels.adc;
  if (pin == "VCC") return board.vcc;
  const BoardPin* real = findPin(board, pin);
  if (real == nullptr) return std::string(pin);
  // Digital pins as the lessons' drawings write them ("Pin 9 ~"); the rest as printed.
  if (real->name.starts_with('D')) return "Pin " + real->label;
  return real->label;
}

std::string Circuit::pinLabel(std::string_view pin, const Board& board) const {
  return curriculum::pinLabel(pin == "VCC" ? std::string_view(supplyPin_) : pin, board);
}

Json ValidationResult::toJson() const {
  Json result = Json::object();
  result["ok"] = ok;
  if (!ok) result["errors"] = errors;
  result["warnings"] = warnings;
  return result;
}

ValidationResult validateCircuit(const Json& circuit) {
  checks.fetch_add(1, std::memory_order_relaxed);
  ValidationResult result;
  const Json* version = member(circuit, "schemaVersion");
  if (version == nullptr || !version->is_number() || version->get<double>() != 1.0) {
    result.errors = {"bad schemaVersion"};
    return result;
  }
  const Json* parts = member(circuit, "parts");
  const Json* nets = member(circuit, "nets");
  if (parts == nullptr || nets == nullptr || !parts->is_array() || !nets->is_array()) {
    result.errors = {"parts[] and nets[] required"};
    return result;
  }
  // Counted before anything is looked at, so an oversized circuit costs no more than its size.
  if (parts->size() > kMaxCircuitParts || nets->size() > kMaxCircuitNets) {
    result.errors = {"too big: " + std::to_string(parts->size()) + " parts and " +
                     std::to_string(nets->size()) + " nets (at most " +
                     std::to_string(kMaxCircuitParts) + " parts and " +
                     std::to_string(kMaxCircuitNets) +
                     " nets) — a child builds a few parts at a time: make it smaller"};
    return result;
  }
  // Also counted before anything else is looked at, in one pass over the nets.
  std::size_t endpointCount = 0;
  for (const Json& net : *nets) {
    const Json* endpoints = member(net, "endpoints");
    if (endpoints == nullptr || !endpoints->is_array()) continue;
    if (endpoints->size() > kMaxNetEndpoints) {
      result.errors = {"too big: a net joins " + std::to_string(endpoints->size()) +
                       " endpoints (at most " + std::to_string(kMaxNetEndpoints) +
                       ") — split it or make the circuit smaller"};
      return result;
    }
    endpointCount += endpoints->size();
  }
  if (endpointCount > kMaxCircuitEndpoints) {
    result.errors = {"too big: " + std::to_string(endpointCount) + " endpoints (at most " +
                     std::to_string(kMaxCircuitEndpoints) + ") — make the circuit smaller"};
    return result;
  }
  if (const std::size_t bytes = circuit.dump().size(); bytes > kMaxCircuitBytes) {
    result.errors = {"too big: the circuit is " + std::to_string(bytes / 1024) +
                     " KB as JSON (at most " + std::to_string(kMaxCircuitBytes / 1024) +
                     " KB) — leave out what the drawing does not need"};
    return result;
  }
  auto& errors = result.errors;

  PartIndex index;
  std::set<std::string> supplies;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const Json& part = (*parts)[i];
    if (!part.is_object()) {
      errors.push_back("parts[" + std::to_string(i) + "] must be an object");
      continue;
    }
    const Json* id = member(part, "id");
    checkLength(id, "part id", errors);
    checkLength(member(part, "kind"), "part kind", errors);
    checkLength(member(part, "value"), "part value", errors);
    checkLength(member(part, "color"), "part color", errors);
    if (id == nullptr || id->is_null() || isText(id, "")) {
      errors.push_back("a part is missing id");
    } else if (index.has(*id)) {
      errors.push_back("duplicate part id: " + text(id));
    } else {
      index.record(*id, part);
    }
    const Json* kind = member(part, "kind");
    if (kind == nullptr || !kind->is_string() || !terminalsOf(kind->get_ref<const std::string&>()))
      errors.push_back("unknown part kind: " + text(kind) + " (" + text(id) + ")");
  }

  for (std::size_t i = 0; i < nets->size(); ++i) {
    const Json& net = (*nets)[i];
    if (!net.is_object()) {
      errors.push_back("nets[" + std::to_string(i) + "] must be an object");
      continue;
    }
    checkLength(member(net, "id"), "net id", errors);
    checkLength(member(net, "color"), "net color", errors);
    const Json* endpoints = member(net, "endpoints");
    if (endpoints == nullptr || !endpoints->is_array() || endpoints->size() < 2) {
      const Json* id = member(net, "id");
      errors.push_back("net " + (id == nullptr || id->is_null() ? std::string("?") : text(id)) +
                       " needs ≥2 endpoints");
      continue;
    }
    for (std::size_t j = 0; j < endpoints->size(); ++j) {
      const Json& endpoint = (*endpoints)[j];
      if (!endpoint.is_object()) {
        errors.push_back("nets[" + std::to_string(i) + "].endpoints[" + std::to_string(j) +
                         "] must be an object");
        continue;
      }
      const Json* pin = member(endpoint, "pin");
      const Json* partId = member(endpoint, "part");
      if ((pin == nullptr) == (partId == nullptr)) {
        errors.push_back("endpoint must be exactly one of {pin} or {part,terminal}");
        continue;
      }
      if (pin != nullptr) {
        if (!pin->is_string() || !isBoardPin(pin->get_ref<const std::string&>())) {
          errors.push_back("unknown board pin: " + text(pin) +
                           " (use a role — LED, DOUT, DIN, PWM, ADC, VCC, GND — or a pin of the "
                           "board by its name, such as D7, A3, 5V on the Mega or GPIO21, 3V3 on "
                           "the ESP32)");
        } else if (isSupplyPin(pin->get_ref<const std::string&>())) {
          supplies.insert(pin->get<std::string>());
        }
        continue;
      }
      const Json* part = index.find(*partId);
      if (part == nullptr) {
        errors.push_back("endpoint refers to missing part: " + text(partId));
        continue;
      }
      const Json* kind = member(*part, "kind");
      const Json* terminal = member(endpoint, "terminal");
      const auto terminals = kind != nullptr && kind->is_string()
                                 ? terminalsOf(kind->get_ref<const std::string&>())
                                 : std::nullopt;
      // A kind it does not know was said once already; its terminals are no news.
      if (!terminals && kind != nullptr && kind->is_string()) continue;
      const bool known = terminals && terminal != nullptr && terminal->is_string() &&
                         std::find(terminals->begin(), terminals->end(),
                                   terminal->get_ref<const std::string&>()) != terminals->end();
      if (!known)
        errors.push_back("part " + text(partId) + " (" + text(kind) + ") has no terminal \"" +
                         text(terminal) + "\"");
    }
  }

  // One supply per circuit: the breadboard has one + rail.
  if (supplies.size() > 1) {
    std::string names;
    for (const std::string& name : supplies) names += (names.empty() ? "" : " and ") + name;
    errors.push_back("the circuit uses two supply pins (" + names +
                     "): a breadboard has one + rail — use one of them");
  }

  // An LED passes when some net joins it to a resistor, whichever terminals are used.
  std::unordered_set<std::string> withResistor;
  for (const Json& net : *nets) {
    const Json* endpoints = member(net, "endpoints");
    if (endpoints == nullptr || !endpoints->is_array()) continue;
    bool resistor = false;
    std::vector<std::string> members;
    for (const Json& endpoint : *endpoints) {
      const Json* partId = member(endpoint, "part");
      if (partId == nullptr) continue;
      const Json* part = index.find(*partId);
      if (part != nullptr && isText(member(*part, "kind"), "resistor")) resistor = true;
      members.push_back(idKey(*partId));
    }
    if (resistor) withResistor.insert(members.begin(), members.end());
  }
  for (const Json& part : *parts) {
    if (!isText(member(part, "kind"), "led")) continue;
    const Json* id = member(part, "id");
    if (id == nullptr || !withResistor.contains(idKey(*id)))
      result.warnings.push_back("LED " + text(id) + " may need a series resistor");
  }

  result.ok = errors.empty();
  return result;
}

std::string joinedErrors(const ValidationResult& result) {
  std::string joined;
  for (std::size_t i = 0; i < result.errors.size(); ++i)
    joined += (i ? "; " : "") + result.errors[i];
  return joined;
}

bool CircuitNet::hasPin(std::string_view pin) const {
  return std::any_of(endpoints.begin(), endpoints.end(),
                     [&](const CircuitEndpoint& e) { return e.pin == pin; });
}

std::optional<int> CircuitNodes::pin(std::string_view name) const {
  for (const auto& [pin, node] : ofPin)
    if (pin == name) return node;
  return std::nullopt;
}

int Circuit::node(int part, std::string_view terminal) const {
  const CircuitPart& p = parts_[static_cast<std::size_t>(part)];
  const auto at = std::find(p.terminals.begin(), p.terminals.end(), terminal);
  return nodes_.ofTerminal[static_cast<std::size_t>(part)]
                          [static_cast<std::size_t>(at - p.terminals.begin())];
}

std::string_view ledFill(const CircuitPart& part) {
  if (part.color == "green") return "#86efac";
  if (part.color == "blue") return "#93c5fd";
  if (part.color == "yellow") return "#fde68a";
  if (part.color == "white") return "#f1f5f9";
  return "#fca5a5";
}

namespace {

std::string textOf(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Every terminal and used pin is a point; nets join points; the joined groups are the nodes,
// numbered in the order their first point appears (parts' terminals first, then pins).
CircuitNodes joinNodes(const std::vector<CircuitPart>& parts, const std::vector<CircuitNet>& nets) {
  std::vector<std::size_t> first(parts.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    first[i] = points;
    points += parts[i].terminals.size();
  }
  std::vector<std::string> pins;
  const auto pointOf = [&](const CircuitEndpoint& e) -> std::size_t {
    if (e.pin) {
      auto at = std::find(pins.begin(), pins.end(), *e.pin);
      if (at == pins.end()) at = pins.insert(pins.end(), *e.pin);
      return points + static_cast<std::size_t>(at - pins.begin());
    }
    const auto& terminals = parts[static_cast<std::size_t>(e.part)].terminals;
    const auto at = std::find(terminals.begin(), terminals.end(), e.terminal);
    return first[static_cast<std::size_t>(e.part)] +
           static_cast<std::size_t>(at - terminals.begin());
  };
  for (const CircuitNet& net : nets)
    for (const CircuitEndpoint& e : net.endpoints)
      if (e.pin) pointOf(e);
  std::vector<std::size_t> parent(points + pins.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  for (const CircuitNet& net : nets)
    for (std::size_t i = 1; i < net.endpoints.size(); ++i)
      parent[root(pointOf(net.endpoints[i]))] = root(pointOf(net.endpoints[0]));

  CircuitNodes nodes;
  std::vector<int> number(parent.size(), -1);
  const auto nodeOf = [&](std::size_t p) {
    int& n = number[root(p)];
    if (n < 0) n = nodes.count++;
    return n;
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::vector<int> own;
    for (std::size_t t = 0; t < parts[i].terminals.size(); ++t) own.push_back(nodeOf(first[i] + t));
    nodes.ofTerminal.push_back(std::move(own));
  }
  for (std::size_t i = 0; i < pins.size(); ++i) nodes.ofPin.emplace_back(pins[i], nodeOf(points + i));
  return nodes;
}

}  // namespace

std::expected<Circuit, ValidationResult> Circuit::read(Json record) {
  ValidationResult check = validateCircuit(record);
  if (!check.ok) return std::unexpected(std::move(check));
  Circuit c;
  c.record_ = std::move(record);
  c.warnings_ = std::move(check.warnings);
  PartIndex index;
  for (const Json& part : *member(c.record_, "parts")) {
    const Json* value = member(part, "value");
    const std::string kind = textOf(member(part, "kind"));
    c.parts_.push_back({*member(part, "id"), base::jsText(member(part, "id")), kind,
                        base::jsTruthy(value) ? base::jsText(value) : "",
                        textOf(member(part, "color")), *terminalsOf(kind)});
    index.record(*member(part, "id"), part);
  }
  const auto partIndex = [&](const Json& id) {
    const Json* part = index.find(id);
    for (std::size_t i = 0; i < c.parts_.size(); ++i)
      if (&(*member(c.record_, "parts"))[i] == part) return static_cast<int>(i);
    return -1;
  };
  for (const Json& net : *member(c.record_, "nets")) {
    CircuitNet read{textOf(member(net, "role")), {}};
    for (const Json& endpoint : *member(net, "endpoints")) {
      CircuitEndpoint e;
      if (const Json* pin = member(endpoint, "pin")) {
        e.pin = pin->get<std::string>();
        if (*e.pin == "GND") {
          c.gndUsed_ = true;
        } else if (isSupplyPin(*e.pin)) {
          c.vccUsed_ = true;
          c.supplyPin_ = *e.pin;
          e.pin = "VCC";
        }
        else if (std::find(c.signalPins_.begin(), c.signalPins_.end(), *e.pin) ==
                 c.signalPins_.end())
          c.signalPins_.push_back(*e.pin);
      } else {
        e.part = partIndex(*member(endpoint, "part"));
        e.terminal = textOf(member(endpoint, "terminal"));
      }
      read.endpoints.push_back(std::move(e));
    }
    c.nets_.push_back(std::move(read));
  }
  c.nodes_ = joinNodes(c.parts_, c.nets_);
  return c;
}

const Circuit& Circuit::none() {
  static const Circuit kNone = *read(Json{{"schemaVersion", 1}, {"parts", Json::array()},
                                          {"nets", Json::array()}});
  return kNone;
}

std::expected<SharedCircuit, std::string> shareCircuit(Json record) {
  auto read = Circuit::read(std::move(record));
  if (!read) return std::unexpected(joinedErrors(read.error()));
  return std::make_shared<const Circuit>(std::move(*read));
}

}  // namespace wirelet::curriculum
