#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/lang.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// The board with its built-in LED and a note that no wiring is needed: what both renderers draw
// for a circuit without parts.
std::string emptyCircuitDrawing(const Board& board, base::Lang lang = base::Lang::en);

// A record to be drawn, read: none when it has no parts at all (drawn as the empty board, even
// without the rest of a valid record), or an error that names every problem.
std::expected<std::optional<Circuit>, std::string> drawable(const Json& record);

// A schematic of `circuit` for `board` as SVG text: used pins in a column on the left, parts in
// columns by their distance from a pin, ground on the right, the supply along the top; captions
// in `lang`. Boxes and labels never overlap and wires never cross a part they do not touch.
std::string renderSchematic(const Circuit& circuit, const Board& board,
                            base::Lang lang = base::Lang::en);
// The same for a record as it arrives: one that does not validate gives an error, never a
// partial drawing.
std::expected<std::string, std::string> renderSchematic(const Json& circuit, const Board& board,
                                                        base::Lang lang = base::Lang::en);

// The circuit built on a breadboard under the board's headers, hole for hole as
// `planBreadboard` places it, as SVG text. A circuit that does not validate or does not fit
// gives an error, never a partial drawing.
std::expected<std::string, std::string> renderBreadboard(const Circuit& circuit, const Board& board,
                                                         base::Lang lang = base::Lang::en);
std::expected<std::string, std::string> renderBreadboard(const Json& circuit, const Board& board,
                                                         base::Lang lang = base::Lang::en);

struct BreadboardPlan;
// The breadboard drawing of `plan`, which planBreadboard made for `circuit` on `board`: for a
// caller that wants the plan's steps too without planning twice.
std::string drawBreadboard(const Circuit& circuit, const BreadboardPlan& plan, const Board& board,
                           base::Lang lang);

}  // namespace wirelet::curriculum
