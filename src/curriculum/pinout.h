#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "curriculum/boards.h"

namespace wirelet::curriculum {

// Every pin of `board` a circuit may name, in header order.
std::span<const BoardPin> pinsOf(const Board& board);

// The board's pin named `name` in circuits, or none.
const BoardPin* findPin(const Board& board, std::string_view name);

// Whether some board of the catalogue has a pin called `name`.
bool isAnyBoardsPin(std::string_view name);

// The real pin a role (LED, DOUT, DIN, PWM, ADC, VCC, GND) stands for on `board`; the name itself
// for a real pin; none for a name the board lacks.
const BoardPin* resolvePin(const Board& board, std::string_view name);

// The capability words, in their fixed order: in, out, pwm, analog, dac, sda, scl, rx, tx, power,
// ground.
std::vector<std::string_view> capabilityWords(std::uint16_t can);

// The board's pins that can do all of `all` and none of `none`, runs joined: "D2–D13, D44–D46".
std::string pinsThatCan(const Board& board, std::uint16_t all, std::uint16_t none = 0);

// A compact table of the board's pins for the tutor: one line per kind of pin.
std::string pinSummary(const Board& board);

}  // namespace wirelet::curriculum
