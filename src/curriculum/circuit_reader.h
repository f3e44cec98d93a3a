#pragma once

// A validated circuit record read into the shape the drawings and the breadboard plan need.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curriculum/circuit.h"

namespace wirelet::curriculum::reading {

std::string textOf(const Json* value, std::string_view fallback = "");

struct Endpoint {
  std::optional<std::string> pin;  // a board pin, or
  int part = -1;                   // the part's index (-1: not in the list)
  std::string terminal;
};

struct Net {
  std::string role;
  std::vector<Endpoint> endpoints;
  bool hasPin(std::string_view pin) const;
};

struct Circuit {
  std::vector<const Json*> parts;
  std::vector<Net> nets;
  std::vector<std::string> signalPins;  // used pins other than GND and VCC, first seen first
  bool gndUsed = false;
  bool vccUsed = false;

  std::string kind(int part) const;
  std::string id(int part) const;
  std::string value(int part) const;  // "" when the part has none
};

// An LED's fill on the drawings, by its colour (red for any other or none).
std::string_view ledFill(const Json& part);

// A record that validates, read (anything else is undefined: check first).
Circuit read(const Json& record);

// The circuit when it may be drawn: it validates (nullopt when it has no parts at all), or an
// error that names every problem.
std::expected<std::optional<Circuit>, std::string> drawable(const Json& record);

// Which connection points are joined, nets that share a point counting as one: every part
// terminal (on a net or not) and every board pin the circuit uses gets a node number.
struct Nodes {
  std::vector<std::vector<int>> ofTerminal;  // [part][terminal index in the kind's list]
  std::vector<std::pair<std::string, int>> ofPin;
  int count = 0;

  int terminal(const Circuit& c, int part, std::string_view terminal) const;
  std::optional<int> pin(std::string_view pin) const;
};
Nodes joinNodes(const Circuit& c);

}  // namespace wirelet::curriculum::reading
