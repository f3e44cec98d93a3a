#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "curriculum/boards.h"

namespace wirelet::curriculum {

// A circuit record exactly as it arrived: every field, in its own key order.
using Json = nlohmann::ordered_json;

// Which leg of a part goes where, as a child tells it: "long leg" is the LED's anode.
struct LegHint {
  std::string_view terminal;
  std::string_view en, zh;
};

// What a child works on the virtual board, which decides how the part's pins are read.
enum class Control : unsigned char {
  none,
  contact,      // two legs a press or a tilt joins: a pin on one, GND or 5V on the other
  light,        // a light sensor on an analog pin
  knob,         // a potentiometer's wiper on an analog pin
  temperature,  // a temperature sensor's vout on an analog pin
  stick,        // two knobs (vrx, vry) on analog pins and a button (sw) to ground
  motion,       // out high while it sees motion, and for 3 s after
  slide,        // common joined to a or to b
  echo,         // trig from a pin, echo high for the sound's round trip
};

// A part kind as the whole app knows it.
struct PartKind {
  std::string_view kind;
  std::span<const std::string_view> terminals;  // order matters to the breadboard layout
  std::string_view en, zh;  // its name for a child
  std::string_view advice;  // the tutor's wiring advice (English), "" for none
  LegHint leg = {};         // how the build steps tell its legs apart; none for either way
  bool namedByValue = false;  // the build steps call it by its value: "220Ω resistor"
  bool acrossGap = false;     // it sits across the breadboard's middle gap (a push button)
  // What a child does to it on the virtual board when it is a button there: "press", "tilt",
  // "wave"; and the key of its look that says it is held ("tilted"), "" for none.
  std::string_view gesture = "press";
  std::string_view heldLook = "";
  // What its pins make it show on the virtual board, by its look's key: "glow", "sound", "rgb",
  // "segments", "speed", "pitch", "angle", "text"; "" for nothing of its own.
  std::string_view shows = "";
  Control control = Control::none;
  // Wiring rules: the terminals that give an analog reading (they need an analog pin), the ones
  // a pin must drive (not an input-only pin), the supply and ground terminals a sensor needs
  // wired, whether its supply must be 5V rather than the board's sensor supply, and the
  // terminals that answer at the supply's voltage (a warning on a 3.3 V board fed 5 V).
  std::span<const std::string_view> reads = {};
  std::span<const std::string_view> driven = {};
  std::string_view vcc = "", gnd = "";
  bool fiveVolt = false;
  std::span<const std::string_view> answers = {};
  bool beside = false;  // it sits beside the breadboard, on wires of its own (a servo, a motor)
  // Its legs share a common one: common cathode unless its value says "common anode".
  bool common = false;
  // What a lesson's list of things to get calls it, when not its name: "joystick module".
  std::string_view buyEn = "", buyZh = "";
  // On the breadboard: how many columns apart a two-legged part's legs sit; its legs in the
  // order they stand on the part (terminal indices; none: the terminals' order); and whether
  // that order is fixed (a module's pins as printed on it) or may be turned round to share a
  // strip.
  int legSpan = 2;
  std::span<const std::size_t> legOrder = {};
  bool printedOrder = false;
};

// Every part kind, in catalogue order.
std::span<const PartKind> partTerminals();
// The kind's entry, or none for a kind outside the catalogue.
const PartKind* findPartKind(std::string_view kind);
// What a kind shows on the virtual board (its `shows`), "" for nothing or an unknown kind.
std::string_view shownBy(std::string_view kind);
// Each kind with its terminals, as the tutor reads them: "led → anode, cathode; resistor → a, b"
// with `between` "→" and `joiner` ", ", or "led=anode/cathode、…" with "=", "/" and "、".
std::string terminalList(std::string_view between, std::string_view joiner,
                         std::string_view separator);

// The terminals of `kind`, or none for a kind outside the catalogue.
std::optional<std::span<const std::string_view>> terminalsOf(std::string_view kind);
// Every part kind a circuit may hold, in catalogue order.
std::vector<std::string_view> partKinds();

// The seven pin roles the lessons use: LED, DOUT, DIN, PWM, ADC, VCC, GND. Each board says which
// of its pins a role stands for; a circuit may name a role or any real pin ("D7", "GPIO21").
inline constexpr std::array<std::string_view, 7> kBoardPins{"LED", "DOUT", "DIN", "PWM",
                                                            "ADC", "VCC",  "GND"};

// A role, or a pin of some board of the catalogue.
bool isBoardPin(std::string_view pin);
// The supply pins: the VCC role and the boards' own 5V, 3V3 and VIN.
bool isSupplyPin(std::string_view pin);

// How `pin` (a role or a real pin) is printed on `board`: "Pin 9 ~", "A0", "GPIO 21", "5V"; the
// name itself for a pin the board lacks.
std::string pinLabel(std::string_view pin, const Board& board);

struct ValidationResult {
  bool ok = false;
  std::vector<std::string> errors;  // empty when ok
  std::vector<std::string> warnings;

  // {"ok": …, "errors": […] (only when not ok), "warnings": […]}
  Json toJson() const;
};

// What a circuit may hold: parts, nets, and characters in an id, kind, value or colour.
inline constexpr std::size_t kMaxCircuitParts = 24;
inline constexpr std::size_t kMaxCircuitNets = 64;
inline constexpr std::size_t kMaxCircuitText = 64;
// Endpoints in one net and in the whole circuit, and the circuit's size as JSON text: what the
// caps on parts and nets leave open (a net may list thousands of endpoints, a part may carry
// fields of any size), a circuit goes into every turn's prompt and every save.
inline constexpr std::size_t kMaxNetEndpoints = 48;
inline constexpr std::size_t kMaxCircuitEndpoints = 256;
inline constexpr std::size_t kMaxCircuitBytes = 64 * 1024;

// Whether a circuit may be taken over, with every problem found. Never fails; takes time linear in the circuit's size.
ValidationResult validateCircuit(const Json& circuit);

// One part of a checked circuit.
struct CircuitPart {
  Json id;            // as recorded: an endpoint names the part by an equal value
  std::string idText;  // as a caption shows it
  std::string kind;    // one of the catalogue's kinds
  std::string value;   // "" when the part has none
  std::string color;   // "" when the part has none
  std::span<const std::string_view> terminals;  // the kind's, in catalogue order
};

// One end of a net: a board pin, or a terminal of a part (by index in the circuit's parts).
struct CircuitEndpoint {
  std::optional<std::string> pin;
  int part = -1;
  std::string terminal;
};

struct CircuitNet {
  std::string role;
  std::vector<CircuitEndpoint> endpoints;
  bool hasPin(std::string_view pin) const;
};

// Which connection points are joined, nets that share a point counting as one: every part
// terminal (on a net or not) and every board pin the circuit uses has a node number.
struct CircuitNodes {
  std::vector<std::vector<int>> ofTerminal;  // [part][terminal index in the kind's list]
  std::vector<std::pair<std::string, int>> ofPin;
  int count = 0;

  std::optional<int> pin(std::string_view pin) const;
};

// A circuit that passed the checks, read once where it entered (a tool call, the store, a saved
// course, a lesson, the command line): everything downstream — drawings, build steps, prompt,
// the virtual board, the view model — reads this value and never the JSON again. The record is
// kept exactly as it arrived, for saving and for the tutor.
class Circuit {
 public:
  // The circuit in `record`, or the check's result that names every problem.
  static std::expected<Circuit, ValidationResult> read(Json record);
  // The circuit without parts or nets.
  static const Circuit& none();

  const Json& record() const { return record_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::vector<CircuitPart>& parts() const { return parts_; }
  const std::vector<CircuitNet>& nets() const { return nets_; }
  const CircuitNodes& nodes() const { return nodes_; }
  // Used pins other than ground and the supply, first seen first.
  const std::vector<std::string>& signalPins() const { return signalPins_; }
  bool gndUsed() const { return gndUsed_; }
  // Whether a supply pin is used. Whichever the record names (VCC, 5V, 3V3, VIN), the typed
  // circuit's endpoints call it "VCC"; `supplyPin` is the name the record used.
  bool vccUsed() const { return vccUsed_; }
  const std::string& supplyPin() const { return supplyPin_; }
  // How `pin` is printed on `board`, the supply as the record named it.
  std::string pinLabel(std::string_view pin, const Board& board) const;
  bool empty() const { return parts_.empty(); }

  const std::string& kind(int part) const { return parts_[static_cast<std::size_t>(part)].kind; }
  const std::string& id(int part) const { return parts_[static_cast<std::size_t>(part)].idText; }
  const std::string& value(int part) const { return parts_[static_cast<std::size_t>(part)].value; }
  // The node of `part`'s terminal `terminal` (one of its kind's).
  int node(int part, std::string_view terminal) const;

 private:
  Circuit() = default;

  Json record_;
  std::vector<std::string> warnings_;
  std::vector<CircuitPart> parts_;
  std::vector<CircuitNet> nets_;
  CircuitNodes nodes_;
  std::vector<std::string> signalPins_;
  bool gndUsed_ = false;
  bool vccUsed_ = false;
  std::string supplyPin_ = "VCC";
};

// What `circuit` asks of `board`'s pins: every pin a pin of the board, no two names for one pin,
// no two pins wired together, analog sensors on pins that read analog, parts that must be driven
// on pins that can drive them (errors, each naming the pin and what to do); pins that need care
// (the USB serial, the ESP32's ADC2 and strapping pins) as warnings.
ValidationResult checkPins(const Circuit& circuit, const Board& board);

// A circuit that several owners share unchanged (a lesson's own model); identity tells the
// original from an equal copy.
using SharedCircuit = std::shared_ptr<const Circuit>;

// The circuit in `record` shared, or why it cannot be taken over: every error, joined by "; ".
std::expected<SharedCircuit, std::string> shareCircuit(Json record);

// The errors of a failed check as one line.
std::string joinedErrors(const ValidationResult& result);

// An LED's fill on the drawings, by its colour (red for any other or none).
std::string_view ledFill(const CircuitPart& part);

}  // namespace wirelet::curriculum
