#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wirelet::curriculum {

// One value per pin role the lessons use.
struct PinRoles {
  std::string led;   // the built-in LED
  std::string dOut;  // a digital output driving an external LED
  std::string dIn;   // a digital input for a push button
  std::string pwm;   // a PWM-capable pin
  std::string adc;   // an analogue input
};

struct BoardFeatures {
  std::optional<bool> pwm;  // explicitly false: the board gets no PWM lesson
};

// Everything board-specific: names, toolchain identifiers, electrical facts, pins and labels.
struct Board {
  std::string id;
  std::string name;
  std::string shortName;  // "short": the name used inside lesson texts
  std::string fqbn;
  std::string core;
  std::optional<std::string> coreIndexUrl;
  std::string detectFqbn;
  std::string vcc;
  int adcMax = 0;
  PinRoles pins;    // as written into sketches
  PinRoles labels;  // as printed on the board
  std::optional<BoardFeatures> features;
};

// The supported boards, in selector order; the first is the default.
std::span<const Board> boards();

// The board with exactly this id, or the first board for any other id (or none). Never fails.
const Board& boardById(std::optional<std::string_view> id);

// The board with exactly this id, or none (for callers that must report a bad id).
const Board* findBoard(std::string_view id);

// Whether the app can run this board's sketches on a simulated board (the Mega only).
bool hasVirtualBoard(const Board& board);

// The Arduino pin number a circuit pin (a role such as DOUT, or a real pin such as D10 or A3)
// stands for on a board with a virtual board (A0 is 54 on the Mega); none for the supply, ground,
// a pin the board lacks or any other board.
std::optional<int> virtualPinOf(std::string_view pin, const Board& board);

// An Arduino pin number of the virtual board as sketches write it: "13", "A0" (54).
std::string virtualPinName(int pin);

}  // namespace wirelet::curriculum
