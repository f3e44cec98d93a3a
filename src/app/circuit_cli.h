#pragma once

// `wirelet circuit …`, `wirelet lessons …` and `wirelet board pins`: the curriculum on the command
// line.

#include <expected>
#include <iosfwd>
#include <span>
#include <string>

#include "curriculum/boards.h"

namespace wirelet::app {

struct CircuitArgs {
  std::string use;             // validate, schematic, breadboard, or plan (breadboard --plan)
  std::string board = curriculum::boards().front().id;  // --board
  std::string lang = "en";     // --lang
  bool boardGiven = false;     // validate checks the board's pins only when one is named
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

struct BoardPinsArgs {
  std::string board = curriculum::boards().front().id;
  bool lines = false;  // one JSON object per line instead of one array
};
// The words after `board`: `pins [--board ID] [--lines]`.
std::expected<BoardPinsArgs, std::string> readBoardPinsArgs(std::span<const std::string> args);
// Prints the board's pinout: {"pin", "sketch", "label", "can": [...], "note"?} per pin.
int runBoardPins(const BoardPinsArgs& args, std::ostream& out);

}  // namespace wirelet::app
