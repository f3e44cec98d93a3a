#pragma once

// What the parts that listen to a pin's timing show while a sketch runs: a piezo's note (the time
// between its pin's rising edges), a servo's angle (the width of its signal's pulses) and a 16×2
// display's screen (the instructions and characters its controller takes on each fall of E).
// Fed every change of the board's pins in simulated time, to the cycle.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// An HD44780 character display controller as its datasheet describes it: DDRAM for two lines of
// forty characters, CGRAM for eight custom characters, the display shift, cursor and blink.
class CharacterDisplay {
 public:
  CharacterDisplay();
  // One transfer on the bus: `rs` high for data; `bits` as read from D7–D0 (the lower four read 0
  // when only D4–D7 are wired). In 4-bit mode two transfers make one byte, high half first.
  void transfer(bool rs, int bits, bool fourWired);

  // The sixteen character codes each line shows now (0–7 for custom characters).
  std::array<std::string, 2> visible() const;
  bool on() const { return on_; }
  std::optional<std::pair<int, int>> cursor() const;  // row, column while the cursor shows
  bool blink() const { return blink_; }
  const std::array<std::uint8_t, 64>& glyphs() const { return cgram_; }

 private:
  void execute(bool rs, int value);
  void step(int by);

  std::array<std::uint8_t, 80> ddram_{};  // two lines of forty
  std::array<std::uint8_t, 64> cgram_{};
  bool eightBit_ = true;
  int high_ = -1;  // the first half of a byte in 4-bit mode
  int address_ = 0;  // 0–79 in DDRAM (line 2 from 40), 0–63 in CGRAM
  bool inCgram_ = false;
  int shift_ = 0;    // how far the display has moved left
  bool increment_ = true, autoShift_ = false;
  bool on_ = false, cursorOn_ = false, blink_ = false;
};

// What a watched part shows now.
struct WatchedLook {
  double pitch = 0;              // piezo: Hz, 0 silent
  std::optional<double> angle;   // servo: degrees, once a pulse has come
  // Display: its two visible lines (UTF-8, custom characters as codes 0–7), whether it is on and
  // has contrast, the cursor, and the custom characters' rows.
  std::array<std::string, 2> text;
  bool on = false;
  bool contrast = true;
  std::optional<std::pair<int, int>> cursor;
  bool blink = false;
  std::array<std::uint8_t, 64> glyphs{};
  // LED matrix (MAX7219): its rows (the highest bit the leftmost column) and brightness 0–15;
  // `on` once the sketch wakes it.
  std::array<std::uint8_t, 8> rows{};
  int intensity = 0;
  bool test = false;  // display test: every dot lit
  bool operator==(const WatchedLook&) const = default;
};

class PartWatch {
 public:
  // The piezos, servos, displays and matrices of `circuit` on `board`, with the pins they listen
  // to.
  PartWatch(const Circuit& circuit, const Board& board);
  PartWatch() = default;

  bool empty() const { return parts_.empty(); }
  // A pin (the board's Arduino number) changed; true when a look changed.
  bool change(double ms, int pin, std::optional<int> level);
  // Time has reached `ms`: a piezo that has stopped rising falls silent. True when a look changed.
  bool at(double ms);
  // Each watched part (its index in the circuit) and what it shows.
  std::vector<std::pair<int, WatchedLook>> looks() const;

 private:
  struct Watched {
    int part = 0;
    std::string_view shows;      // its kind's look key: "pitch", "angle", "text" or "rows"
    int pin = -1;                // piezo, servo: the pin; display: E; matrix: CLK
    std::optional<int> rs;       // display: RS, and D0–D7 (unwired: none); matrix: CS, and DIN as D0
    std::array<std::optional<int>, 8> data;
    double lastRise = -1;
    double period = 0;
    unsigned shifted = 0;  // matrix: the bits clocked in since CS fell, the newest lowest
    CharacterDisplay display;
    WatchedLook look;
  };
  void showDisplay(Watched& watched);
  std::vector<Watched> parts_;
  std::vector<int> level_;  // every pin's last level
};

// A matrix's rows as the eye sees them, each as eight '0'/'1' from the left: every dot during the
// display test, none while the chip sleeps.
std::array<std::string, 8> matrixRows(const WatchedLook& look);

// A display's line as text: ASCII as it is, the ROM's few symbols as themselves (¥ for the
// backslash, °, µ, Ω, π, █), custom characters as their codes 0–7, anything else a space.
std::string displayText(const std::string& codes);

}  // namespace wirelet::curriculum
