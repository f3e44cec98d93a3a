/*
 * Turns a circuit record in JSON into a typed value, or lists what is wrong with it. The version,
 * shape and size tests stop at the first problem; after them the parts, nets and supply pins are
 * walked in full and their errors add up. Reading runs this check first and then takes members out
 * of the JSON without testing them again, so a rule loosened in the check must be handled in the
 * reader too. Its last step joins the nets into numbered nodes, so that points wired together
 * share a number. Between calls only a counter of checks and one shared empty circuit are kept.
 */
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

using base::member;

// A null `value`, as a lookup of an absent member gives, is simply no match, so callers pass
// lookups straight in.
bool isText(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// A value as error messages show it: long texts end in "…", so a message stays readable.
std::string text(const Json* value) {
  std::string shown = base::jsText(value);
  // `cut` is a view into `shown`, so the shorter text is built as a new string before it replaces
  // the old one. A smaller byte size is the sign that something was cut off.
  const std::string_view cut = base::firstCodePoints(shown, kMaxCircuitText);
  if (cut.size() < shown.size()) shown = std::string(cut) + "…";
  return shown;
}

// A key that equal JSON ids share (1 and 1.0 are one id, as in comparison), for lookups in
// constant time.
std::string idKey(const Json& id) {
  // The prefix keeps types apart: the text "1" becomes "s1", while the numbers 1 and 1.0 both
  // become "n1.0" because they pass through double.
  if (id.is_string()) return "s" + id.get_ref<const std::string&>();
  if (id.is_number()) return "n" + Json(id.get<double>()).dump();
  return "j" + id.dump();
}

// The parts recorded under their ids: the first part with an id wins.
class PartIndex {
 public:
  // `emplace` leaves an existing entry alone, which is what makes the first part win. The address
  // of `part` is stored, so callers must pass an element of the record itself and not a temporary.
  void record(const Json& id, const Json& part) { parts_.emplace(idKey(id), &part); }
  bool has(const Json& id) const { return find(id) != nullptr; }
  const Json* find(const Json& id) const {
    const auto found = parts_.find(idKey(id));
    return found == parts_.end() ? nullptr : found->second;
  }

 private:
  // Borrowed pointers into the record's parts array: the record must outlive the index and stay
  // unchanged while it is in use.
  std::unordered_map<std::string, const Json*> parts_;
};

// Texts longer than the limit, each with where it was found.
void checkLength(const Json* value, std::string_view what, std::vector<std::string>& errors) {
  // An absent or non-text field passes here without an error; this function judges length alone.
  if (value == nullptr || !value->is_string()) return;
  const std::string& shown = value->get_ref<const std::string&>();
  // Counted in code points, not bytes, so Chinese text gets the same allowance as English: 64
  // characters pass, 65 are reported.
  if (base::codePoints(shown) <= kMaxCircuitText) return;
  errors.push_back(std::string(what) + " \"" + text(value) + "\" is longer than " +
                   std::to_string(kMaxCircuitText) + " characters: use a short one");
}

// Relaxed order is enough, since no other data is published through this counter; concurrent
// checks still each add exactly one.
std::atomic<std::uint64_t> checks{0};

}  // namespace

// Counts every run of `validateCircuit`, failed ones and those made inside `Circuit::read`
// included.
std::uint64_t circuitChecks() {
  return checks.load(std::memory_order_relaxed);
}

// Accepts a pin of any catalogue board, so a pin that passes may still be absent from the board in
// use.
bool isBoardPin(std::string_view pin) {
  return std::find(kBoardPins.begin(), kBoardPins.end(), pin) != kBoardPins.end() ||
         isAnyBoardsPin(pin);
}

bool isSupplyPin(std::string_view pin) {
  return pin == "VCC" || pin == "5V" || pin == "3V3" || pin == "VIN";
}

// Roles are answered from the board's own labels before any pin lookup. GND has no case here and
// goes through the lookup like a real pin.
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
  // Endpoints say "VCC" whatever the record named, so the recorded name is put back first: a
  // circuit that used 3V3 is labelled by that pin and not by `board.vcc`. The namespace is spelled
  // out because this member hides the free function of the same name.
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
  // `ok` starts false, so the early returns below report failure without setting it.
  ValidationResult result;
  const Json* version = member(circuit, "schemaVersion");
  // Compared as a double, so 1 and 1.0 both pass, while the text "1" does not.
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
  // Nets without an endpoint array are skipped silently here; the full walk further down reports
  // them.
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
  // The cap per net does not bound the total: six nets of 48 endpoints pass the loop above, but
  // their 288 exceed the 256 allowed here.
  if (endpointCount > kMaxCircuitEndpoints) {
    result.errors = {"too big: " + std::to_string(endpointCount) + " endpoints (at most " +
                     std::to_string(kMaxCircuitEndpoints) + ") — make the circuit smaller"};
    return result;
  }
  // Serialising is the costliest of the size tests, so it comes after the counts. It catches large
  // extra fields that no count sees. The message rounds down to whole KB: 70000 bytes read as 68
  // KB.
  if (const std::size_t bytes = circuit.dump().size(); bytes > kMaxCircuitBytes) {
    result.errors = {"too big: the circuit is " + std::to_string(bytes / 1024) +
                     " KB as JSON (at most " + std::to_string(kMaxCircuitBytes / 1024) +
                     " KB) — leave out what the drawing does not need"};
    return result;
  }
  auto& errors = result.errors;

  // Filled completely before the nets are walked, so an endpoint may name any part whatever its
  // position in the array.
  PartIndex index;
  // A set, so repeated use of one supply counts once and the names come out sorted, giving the
  // same message for any order of nets.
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
    // Null and "" count as no id, but 0 is a valid one. A duplicate is not recorded, so endpoints
    // with that id keep meaning the first part.
    if (id == nullptr || id->is_null() || isText(id, "")) {
      errors.push_back("a part is missing id");
    } else if (index.has(*id)) {
      errors.push_back("duplicate part id: " + text(id));
    } else {
      index.record(*id, part);
    }
    const Json* kind = member(part, "kind");
    // Tested whatever became of the id, so one part can yield both an id error and a kind error.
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
      // The two null tests are equal when both fields are present or both absent, and either case
      // is an error.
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
      // A part that was left out of the index, for want of an id, cannot be found here either, so
      // wires to it are reported as well.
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
  // Runs even when errors were found, so it tests the shape of the nets again. Each net is judged
  // alone: a resistor reached through a second net does not count.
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
      // Collected first and added after the loop, because the resistor may come later in the net
      // than the LED.
      members.push_back(idKey(*partId));
    }
    if (resistor) withResistor.insert(members.begin(), members.end());
  }
  for (const Json& part : *parts) {
    if (!isText(member(part, "kind"), "led")) continue;
    const Json* id = member(part, "id");
    // A warning only: it leaves `ok` untouched, so a circuit with a bare LED is still accepted.
    if (id == nullptr || !withResistor.contains(idKey(*id)))
      result.warnings.push_back("LED " + text(id) + " may need a series resistor");
  }

  // The one place where `ok` can become true.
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
  // An endpoint on a part's terminal holds no pin, and an empty optional equals no text, so it
  // never matches. In a circuit that was read, the supply must be asked for as "VCC".
  return std::any_of(endpoints.begin(), endpoints.end(),
                     [&](const CircuitEndpoint& e) { return e.pin == pin; });
}

// None means that the circuit does not use the pin, which differs from a pin wired to nothing
// else: that one has a node of its own.
std::optional<int> CircuitNodes::pin(std::string_view name) const {
  for (const auto& [pin, node] : ofPin)
    if (pin == name) return node;
  return std::nullopt;
}

// The caller must pass a valid part index and a terminal of that part's kind: the position found
// is used as an index directly, with no test for a missing name.
int Circuit::node(int part, std::string_view terminal) const {
  const CircuitPart& p = parts_[static_cast<std::size_t>(part)];
  const auto at = std::find(p.terminals.begin(), p.terminals.end(), terminal);
  return nodes_.ofTerminal[static_cast<std::size_t>(part)]
                          [static_cast<std::size_t>(at - p.terminals.begin())];
}

// Names are matched exactly, so "Green" with a capital gets the red default.
std::string_view ledFill(const CircuitPart& part) {
  if (part.color == "green") return "#86efac";
  if (part.color == "blue") return "#93c5fd";
  if (part.color == "yellow") return "#fde68a";
  if (part.color == "white") return "#f1f5f9";
  return "#fca5a5";
}

namespace {

// Unlike `jsText`, this does not convert: a number or any other non-text value becomes "".
std::string textOf(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Every terminal and used pin is a point; nets join points; the joined groups are the nodes,
// numbered in the order their first point appears (parts' terminals first, then pins).
CircuitNodes joinNodes(const std::vector<CircuitPart>& parts, const std::vector<CircuitNet>& nets) {
  // `first[i]` is where part i's terminals start in the point numbering. Parts with 2 and 3
  // terminals start at 0 and 2, and the pins follow from 5 on.
  std::vector<std::size_t> first(parts.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    first[i] = points;
    points += parts[i].terminals.size();
  }
  std::vector<std::string> pins;
  // Adds a pin to `pins` the first time it is seen, so the call can change the number of points.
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
  // Registers every pin before `parent` is sized. Without this pass, a pin first met during the
  // joining would get a point beyond the end of `parent`.
  for (const CircuitNet& net : nets)
    for (const CircuitEndpoint& e : net.endpoints)
      if (e.pin) pointOf(e);
  std::vector<std::size_t> parent(points + pins.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Finds a group's representative, hooking each visited point to its grandparent on the way,
  // which keeps later walks short.
  const auto root = [&](std::size_t p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  // Joins each endpoint to the net's first one. Nets that share a point end up under one root:
  // joining A with B, then B with C, leaves a single group.
  for (const CircuitNet& net : nets)
    for (std::size_t i = 1; i < net.endpoints.size(); ++i)
      parent[root(pointOf(net.endpoints[i]))] = root(pointOf(net.endpoints[0]));

  // Worked example: an LED (anode 0, cathode 1) and a resistor (a 2, b 3), with nets D7–anode,
  // cathode–a and b–GND. The anode and D7 get node 0, the cathode and a get node 1, b and GND get
  // node 2, and `count` ends at 3.
  CircuitNodes nodes;
  std::vector<int> number(parent.size(), -1);
  const auto nodeOf = [&](std::size_t p) {
    // The number is held at the root, so whichever member is met first fixes it for the whole
    // group.
    int& n = number[root(p)];
    if (n < 0) n = nodes.count++;
    return n;
  };
  // Unwired terminals are included and get a node to themselves.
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
  // Past this line the check guarantees that ids, kinds and endpoints are present and known, which
  // is what permits the plain dereferences below.
  if (!check.ok) return std::unexpected(std::move(check));
  Circuit c;
  // Moved in before the index is built, because the index stores addresses of parts inside
  // `record_`.
  c.record_ = std::move(record);
  c.warnings_ = std::move(check.warnings);
  PartIndex index;
  for (const Json& part : *member(c.record_, "parts")) {
    const Json* value = member(part, "value");
    const std::string kind = textOf(member(part, "kind"));
    // Exactly one entry is added for each recorded part, in order, so a position in `parts_` is
    // also the position in the JSON array; `partIndex` depends on that.
    c.parts_.push_back({*member(part, "id"), base::jsText(member(part, "id")), kind,
                        base::jsTruthy(value) ? base::jsText(value) : "",
                        textOf(member(part, "color")), *terminalsOf(kind)});
    index.record(*member(part, "id"), part);
  }
  const auto partIndex = [&](const Json& id) {
    const Json* part = index.find(id);
    // Turns the part's address back into its position. After a passed check the id is always
    // found, so -1 does not reach an endpoint.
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
          // The check allows one supply name per circuit, so repeated assignments write the same
          // name. The endpoint is then renamed, so later code has just "VCC" to look for.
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
  // Must come last: it needs all parts and nets, with the supply pins already renamed.
  c.nodes_ = joinNodes(c.parts_, c.nets_);
  return c;
}

const Circuit& Circuit::none() {
  // Built on the first call, in a way the language makes thread-safe, and then shared. It goes
  // through the normal check, so it adds one to the counter, and the result is dereferenced
  // because this record passes.
  static const Circuit kNone = *read(Json{{"schemaVersion", 1}, {"parts", Json::array()},
                                          {"nets", Json::array()}});
  return kNone;
}

std::expected<SharedCircuit, std::string> shareCircuit(Json record) {
  auto read = Circuit::read(std::move(record));
  // Only the errors are handed on here; after success the warnings remain available from the
  // circuit itself.
  if (!read) return std::unexpected(joinedErrors(read.error()));
  return std::make_shared<const Circuit>(std::move(*read));
}

}  // namespace wirelet::curriculum
