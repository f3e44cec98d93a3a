#include "curriculum/boards.h"

#include <array>

#include "curriculum/pinout.h"
#include "wirelet/build_config.h"

namespace wirelet::curriculum {

namespace {

const std::array<Board, 2>& catalogue() {
  static const std::array<Board, 2> kBoards{{
      {.id = "mega",
       .name = "Arduino Mega 2560",
       .shortName = "Mega2560",
       .fqbn = "arduino:avr:mega",
       .core = "arduino:avr",
       .coreIndexUrl = std::nullopt,
       .detectFqbn = "arduino:avr:mega",
       .vcc = "5V",
       .adcMax = 1023,
       .pins = {.led = "LED_BUILTIN", .dOut = "8", .dIn = "2", .pwm = "9", .adc = "A0"},
       .labels = {.led = "Pin 13", .dOut = "Pin 8", .dIn = "Pin 2", .pwm = "Pin 9 ~", .adc = "A0"},
       .features = std::nullopt},
      {.id = "esp32",
       .name = "ESP32 Dev Module",
       .shortName = "ESP32",
       .fqbn = "esp32:esp32:esp32",
       .core = "esp32:esp32",
       .coreIndexUrl = std::string(config::kEsp32IndexUrl),
       .detectFqbn = "esp32:esp32:esp32",
       .vcc = "3V3",
       .adcMax = 4095,
       .pins = {.led = "2", .dOut = "18", .dIn = "4", .pwm = "18", .adc = "34"},
       .labels = {.led = "GPIO 2",
                  .dOut = "GPIO 18",
                  .dIn = "GPIO 4",
                  .pwm = "GPIO 18",
                  .adc = "GPIO 34"},
       .features = std::nullopt},
  }};
  return kBoards;
}

}  // namespace

std::span<const Board> boards() {
  return catalogue();
}

const Board* findBoard(std::string_view id) {
  for (const Board& board : catalogue())
    if (board.id == id) return &board;
  return nullptr;
}

const Board& boardById(std::optional<std::string_view> id) {
  const Board* board = id ? findBoard(*id) : nullptr;
  return board != nullptr ? *board : catalogue().front();
}

namespace {
constexpr int kFirstAnalog = 54;  // A0 on the Mega
}  // namespace

std::string virtualPinName(int pin) {
  return pin >= kFirstAnalog ? "A" + std::to_string(pin - kFirstAnalog) : std::to_string(pin);
}

bool hasVirtualBoard(const Board& board) {
  return board.fqbn == "arduino:avr:mega";
}

std::optional<int> virtualPinOf(std::string_view pin, const Board& board) {
  if (!hasVirtualBoard(board)) return std::nullopt;
  const BoardPin* real = resolvePin(board, pin);
  return real != nullptr ? real->number : std::nullopt;
}

}  // namespace wirelet::curriculum
