#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "curriculum/boards.h"

namespace wirelet::curriculum {

// What a header pin can do.
enum PinCan : std::uint16_t {
  kIn = 1 << 0,
  kOut = 1 << 1,
  kPwm = 1 << 2,
  kAnalog = 1 << 3,
  kDac = 1 << 4,
  kSda = 1 << 5,
  kScl = 1 << 6,
  kRx = 1 << 7,
  kTx = 1 << 8,
  kPower = 1 << 9,
  kGround = 1 << 10,
};

// One pin of a board's headers a child can wire to.
struct BoardPin {
  std::string name;    // in circuits: "D9", "A3", "GPIO21", "5V", "GND"
  std::string sketch;  // in sketches: "9", "A3", "21"; "" for supply and ground
  std::string label;   // as printed on the board: "9 ~", "A3", "GPIO 21", "5V"
  std::uint16_t can = 0;
  std::string note;  // what a child or tutor must know; "" when nothing
  // Where it is: ESP32 headers "left"/"right" (USB socket down, from the top), the Mega's
  // "power", "analog", "digital" (0–21 along the top edge, as printed from the left: 13…0, 14…21)
  // and "double" (the long 22–53 header, two pins a place: place / 2 along it, place % 2 the
  // row), with the place along that header.
  std::string header;
  int place = 0;
  // The Arduino pin number on the board's own numbering (A0 is 54 on the Mega); none for supply
  // and ground.
  std::optional<int> number;
  // Warned about when used: the USB serial on the Mega, ADC2 and strapping pins on the ESP32.
  bool caution = false;
};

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
