// What a circuit asks of a board's pins, checked against the board's pinout.
#include <map>
#include <set>

#include "curriculum/circuit.h"
#include "curriculum/part_names.h"
#include "curriculum/part_rules.h"
#include "curriculum/pinout.h"

namespace wirelet::curriculum {

namespace {

// The pins wired to each node, as the record names them (the supply by its own name).
std::map<int, std::vector<std::string>> pinsByNode(const Circuit& c) {
  std::map<int, std::vector<std::string>> pins;
  for (const auto& [name, node] : c.nodes().ofPin)
    pins[node].push_back(name == "VCC" ? c.supplyPin() : name);
  return pins;
}

}  // namespace

ValidationResult checkPins(const Circuit& c, const Board& board) {
  ValidationResult result;
  auto& errors = result.errors;
  const auto pins = pinsByNode(c);

  // Every name is a pin of this board, and each pin is named once.
  std::map<const BoardPin*, std::vector<std::string>> names;
  for (const auto& [node, atNode] : pins) {
    for (const std::string& name : atNode) {
      const BoardPin* pin = resolvePin(board, name);
      if (pin == nullptr) {
        errors.push_back(name + " is not a pin of the " + board.name + " — use one of " +
                         pinsThatCan(board, kIn | kOut) + " (or a role: LED, DOUT, DIN, PWM, ADC)");
        continue;
      }
      auto& same = names[pin];
      if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
    }
  }
  for (const auto& [pin, called] : names) {
    if (called.size() < 2) continue;
    std::string list;
    for (const std::string& name : called) list += (list.empty() ? "" : " and ") + name;
    errors.push_back(list + " are one pin of the " + board.name + " (" + pin->label +
                     "): name it one way only");
  }

  // Two board pins on one node are a short between them.
  for (const auto& [node, atNode] : pins) {
    if (atNode.size() < 2) continue;
    std::string list;
    for (const std::string& name : atNode) list += (list.empty() ? "" : " and ") + name;
    errors.push_back(list +
                     " are wired straight together, which shorts them: put a part "
                     "between them or give each its own net");
  }

  const auto pinsAt = [&](int node) {
    std::vector<std::pair<std::string, const BoardPin*>> found;
    if (const auto at = pins.find(node); at != pins.end())
      for (const std::string& name : at->second)
        if (const BoardPin* pin = resolvePin(board, name);
            pin != nullptr && !(pin->can & (kPower | kGround)))
          found.emplace_back(name, pin);
    return found;
  };
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    const int part = static_cast<int>(i);
    const PartKind* entry = findPartKind(c.parts()[i].kind);
    if (entry == nullptr) continue;
    const std::string name = partName(c, part, base::Lang::en);
    // An analog sensor's signal goes to a pin that reads analog.
    for (std::string_view terminal : entry->reads)
      for (const auto& [pinName, pin] : pinsAt(c.node(part, terminal)))
        if (!(pin->can & kAnalog))
          errors.push_back(pinName + " cannot read analog values: the " + name +
                           " needs an analog pin — use one of " + pinsThatCan(board, kAnalog));
    // A part that must be driven hangs from a pin that can drive it: through resistors, but not
    // across ground or the supply (an LED to ground beside a sensor's pull-down is not driven by
    // the sensor's pin).
    for (std::string_view terminal : entry->driven)
      for (int node : throughResistors(c, c.node(part, terminal), true))
        for (const auto& [pinName, pin] : pinsAt(node))
          if (!(pin->can & kOut))
            errors.push_back(pinName + " is input only and cannot drive the " + name +
                             " — use a pin that can, such as " + pinsThatCan(board, kOut | kPwm));
  }

  checkPartRules(c, board, result);
  // Pins that work but need care.
  for (const auto& [pin, called] : names)
    if (pin->caution) result.warnings.push_back(called.front() + ": " + pin->note);
  // The same message once, however many parts led to it.
  std::vector<std::string> unique;
  for (std::string& error : errors)
    if (std::find(unique.begin(), unique.end(), error) == unique.end())
      unique.push_back(std::move(error));
  errors = std::move(unique);
  result.ok = errors.empty();
  return result;
}

}  // namespace wirelet::curriculum
