#pragma once

// `wirelet circuit …` and `wirelet lessons …`: the curriculum on the command line.

#include <expected>
#include <iosfwd>
#include <span>
#include <string>

namespace wirelet::app {

struct CircuitArgs {
  std::string use;             // validate, schematic, breadboard, or plan (breadboard --plan)
  std::string board = "mega";  // --board
  std::string lang = "en";     // --lang
};
// The words after `circuit`, or why they are wrong.
std::expected<CircuitArgs, std::string> readCircuitArgs(std::span<const std::string> args);
// The words after `lessons` (an optional --board ID): the board, or why they are wrong.
std::expected<std::string, std::string> readLessonsArgs(std::span<const std::string> args);

// Reads a circuit record from `in` and prints its validation (`use` "validate"), its drawing
// ("schematic", "breadboard") or its breadboard plan ("plan") for the board. Exit 0, or 1 when the
// circuit is not valid; bad JSON: one line on `err`, exit code 2.
int runCircuit(const CircuitArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

// Prints the board's lessons as a JSON array.
int runLessons(const std::string& board, std::ostream& out);

}  // namespace wirelet::app
