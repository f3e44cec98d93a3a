/*
 * Turns a circuit's JSON record into indexed parts and nets, and groups connected points into
 * numbered nodes. drawable validates a record and then hands it to read, which replaces part ids
 * with positions in the part list. joinNodes takes the resulting circuit and gives joined points
 * one number, which the lookups on Nodes return. A circuit holds pointers into the record it was
 * read from, so that record must stay alive and unmoved while the circuit is in use.
 */
#include "curriculum/circuit_reader.h"

#include <algorithm>
#include <numeric>

#include "base/js_text.h"

namespace wirelet::curriculum::reading {

using base::member;

// A value of another type, such as a number, gives the fallback and is not converted.
std::string textOf(const Json* value, std::string_view fallback) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// A part's endpoint holds no pin, and an empty optional equals no name, so it never matches.
bool Net::hasPin(std::string_view pin) const {
  return std::any_of(endpoints.begin(), endpoints.end(),
                     [&](const Endpoint& e) { return e.pin == pin; });
}

// The index is not checked: an endpoint's -1 must be ruled out before it is passed here.
std::string Circuit::kind(int part) const {
  return textOf(member(*parts[static_cast<std::size_t>(part)], "kind"));
}
std::string Circuit::id(int part) const {
  return base::jsText(member(*parts[static_cast<std::size_t>(part)], "id"));
}
std::string Circuit::value(int part) const {
  const Json* value = member(*parts[static_cast<std::size_t>(part)], "value");
  return base::jsTruthy(value) ? base::jsText(value) : "";
}

std::string_view ledFill(const Json& part) {
  const std::string color = textOf(member(part, "color"));
  if (color == "green") return "#86efac";
  if (color == "blue") return "#93c5fd";
  if (color == "yellow") return "#fde68a";
  if (color == "white") return "#f1f5f9";
  return "#fca5a5";
}

namespace {

// Ids are compared as JSON values, so the text "1" does not match the number 1. With duplicate ids
// the first part wins.
int partIndex(const std::vector<const Json*>& parts, const Json& id) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Json* own = member(*parts[i], "id");
    if (own != nullptr && *own == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

Circuit read(const Json& record) {
  Circuit circuit;
  // Parts come before nets because each net endpoint is looked up in this list. The members are
  // dereferenced unchecked, which is why the record must validate first.
  for (const Json& part : *member(record, "parts")) circuit.parts.push_back(&part);
  for (const Json& net : *member(record, "nets")) {
    Net read{textOf(member(net, "role")), {}};
    for (const Json& endpoint : *member(net, "endpoints")) {
      Endpoint e;
      // A pin entry decides the endpoint's sort; its part index then stays -1.
      if (const Json* pin = member(endpoint, "pin")) {
        e.pin = pin->get<std::string>();
        if (*e.pin == "GND")
          circuit.gndUsed = true;
        else if (*e.pin == "VCC")
          circuit.vccUsed = true;
        else if (std::find(circuit.signalPins.begin(), circuit.signalPins.end(), *e.pin) ==
                 circuit.signalPins.end())
          circuit.signalPins.push_back(*e.pin);
      } else {
        e.part = partIndex(circuit.parts, *member(endpoint, "part"));
        e.terminal = textOf(member(endpoint, "terminal"));
      }
      read.endpoints.push_back(std::move(e));
    }
    circuit.nets.push_back(std::move(read));
  }
  return circuit;
}

std::expected<std::optional<Circuit>, std::string> drawable(const Json& record) {
  const Json* parts = member(record, "parts");
  // Tested before validation, so an empty part list means "nothing to draw" even if the rest of
  // the record has errors.
  if (parts != nullptr && parts->is_array() && parts->empty()) return std::nullopt;
  const ValidationResult check = validateCircuit(record);
  if (!check.ok) {
    std::string message = "the circuit cannot be drawn: ";
    for (std::size_t i = 0; i < check.errors.size(); ++i)
      message += (i ? "; " : "") + check.errors[i];
    return std::unexpected(message);
  }
  return read(record);
}

int Nodes::terminal(const Circuit& c, int part, std::string_view name) const {
  const auto terminals = terminalsOf(c.kind(part));
  const auto at = std::find(terminals->begin(), terminals->end(), name);
  // The name must be one of the kind's terminals; an unknown one would index past the end of the
  // row.
  return ofTerminal[static_cast<std::size_t>(part)]
                   [static_cast<std::size_t>(at - terminals->begin())];
}

std::optional<int> Nodes::pin(std::string_view name) const {
  for (const auto& [pin, node] : ofPin)
    if (pin == name) return node;
  return std::nullopt;
}

Nodes joinNodes(const Circuit& c) {
  // Every terminal and used pin is a point; nets join points; the joined groups are the nodes,
  // numbered in the order their first point appears (parts' terminals first, then pins).
  std::vector<std::size_t> first(c.parts.size());
  // Two parts with two terminals each start at points 0 and 2, leaving points at 4, so the first
  // pin becomes point 4.
  std::size_t points = 0;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    first[i] = points;
    points += terminalsOf(c.kind(static_cast<int>(i)))->size();
  }
  std::vector<std::string> pins;
  const auto pointOf = [&](const Endpoint& e) -> std::size_t {
    if (e.pin) {
      auto at = std::find(pins.begin(), pins.end(), *e.pin);
      if (at == pins.end()) at = pins.insert(pins.end(), *e.pin);
      return points + static_cast<std::size_t>(at - pins.begin());
    }
    const auto terminals = terminalsOf(c.kind(e.part));
    const auto at = std::find(terminals->begin(), terminals->end(), e.terminal);
    return first[static_cast<std::size_t>(e.part)] +
           static_cast<std::size_t>(at - terminals->begin());
  };
  // Registers every pin before parent is sized. A pin first met during the joining below would get
  // a point beyond the end of parent.
  for (const Net& net : c.nets)
    for (const Endpoint& e : net.endpoints)
      if (e.pin) pointOf(e);
  std::vector<std::size_t> parent(points + pins.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Follows parents up to the group's representative, shortening the path on the way so later
  // lookups take fewer steps.
  const auto root = [&](std::size_t p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  // Joins each further endpoint to the net's first; a net with one endpoint or none joins nothing.
  for (const Net& net : c.nets)
    for (std::size_t i = 1; i < net.endpoints.size(); ++i)
      parent[root(pointOf(net.endpoints[i]))] = root(pointOf(net.endpoints[0]));

  Nodes nodes;
  // -1 marks a group without a number yet; only the entry at a group's root is used.
  std::vector<int> number(parent.size(), -1);
  const auto nodeOf = [&](std::size_t p) {
    int& n = number[root(p)];
    if (n < 0) n = nodes.count++;
    return n;
  };
  // For two two-terminal parts in series, joined at points 1 and 2, the rows are {0, 1} and {1,
  // 2}. A terminal on no net still gets a node of its own.
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    std::vector<int> own;
    for (std::size_t t = 0; t < terminalsOf(c.kind(static_cast<int>(i)))->size(); ++t)
      own.push_back(nodeOf(first[i] + t));
    nodes.ofTerminal.push_back(std::move(own));
  }
  for (std::size_t i = 0; i < pins.size(); ++i) nodes.ofPin.emplace_back(pins[i], nodeOf(points + i));
  return nodes;
}

}  // namespace wirelet::curriculum::reading
