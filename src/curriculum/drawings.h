#pragma once

#include <expected>
#include <string>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// The board with its built-in LED and a note that no wiring is needed: what both renderers draw
// for a circuit without parts.
std::string emptyCircuitDrawing(const Board& board);

// A schematic of `circuit` for `board` as SVG text: used pins in a column on the left, parts in
// columns by their distance from a pin, ground on the right, the supply along the top. A circuit
// that does not validate gives an error, never a partial drawing.
std::expected<std::string, std::string> renderSchematic(const Json& circuit, const Board& board);

// A picture of `circuit` on a breadboard under the board, as SVG text; parts side by side in
// part order. A circuit that does not validate gives an error, never a partial drawing.
std::expected<std::string, std::string> renderBreadboard(const Json& circuit, const Board& board);

}  // namespace wirelet::curriculum
