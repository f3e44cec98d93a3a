#pragma once

#include <array>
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

// A circuit record that several owners share unchanged (a lesson's own model); identity tells
// the original from an equal copy.
using SharedCircuit = std::shared_ptr<const Json>;

struct PartKind {
  std::string_view kind;
  std::span<const std::string_view> terminals;  // order matters to the breadboard layout
};

// The eight part kinds and their terminals, in catalogue order.
std::span<const PartKind> partTerminals();

// The terminals of `kind`, or none for a kind outside the catalogue.
std::optional<std::span<const std::string_view>> terminalsOf(std::string_view kind);

// The seven board pins, by role: LED, DOUT, DIN, PWM, ADC, VCC, GND.
inline constexpr std::array<std::string_view, 7> kBoardPins{"LED", "DOUT", "DIN", "PWM",
                                                            "ADC", "VCC",  "GND"};

bool isBoardPin(std::string_view pin);

// How `pin` (one of the seven) is printed on `board`.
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

}  // namespace wirelet::curriculum
