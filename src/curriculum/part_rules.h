#pragma once

// The mistakes children make with the parts that do more than light up: a motor or servo
// powered from a pin, a motor with no diode across it, an RGB LED or digit with no series
// resistor, a display with no contrast or an unprotected backlight.

#include <set>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// The nodes `from` reaches through resistors (itself included). `offRails`: never through the
// supply or ground (a terminal on them reaches nothing), as when asking which pin drives it.
std::set<int> throughResistors(const Circuit& circuit, int from, bool offRails = false);

// Adds what is wrong with `circuit`'s parts on `board` to `result`: errors for what cannot work
// (or would harm the board), warnings for what works badly.
void checkPartRules(const Circuit& circuit, const Board& board, ValidationResult& result);

}  // namespace wirelet::curriculum
