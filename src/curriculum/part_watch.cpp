/*
 * Turns the timed level changes of a board's pins into what piezos, servos, character displays and
 * LED matrices show. The constructor finds the pins each part listens to and drops parts that lack
 * a pin they need. change() then stores each new level and, on the edges a part cares about,
 * measures a period or pulse or passes bus bits to the part's controller, and the result lands in
 * that part's look. Levels must arrive in time order, data lines before the edge that reads them,
 * and at() must be called as time passes, since silence causes no pin change.
 */
#include "curriculum/part_watch.h"

#include <algorithm>
#include <cmath>

#include "curriculum/part_rules.h"
#include "curriculum/pinout.h"

namespace wirelet::curriculum {

namespace {

constexpr int kLineLength = 40;  // DDRAM holds forty characters a line
constexpr int kShown = 16;

// A servo's pulse widths at its two ends, as Arduino's Servo library makes them.
constexpr double kServoMinUs = 544, kServoMaxUs = 2400;

}  // namespace

// ---- the display controller ----

CharacterDisplay::CharacterDisplay() { ddram_.fill(' '); }

// In 4-bit mode only D7–D4 count: 0x40 then 0x10 arrive as halves 4 and 1 and run as 0x41. high_
// is -1 between bytes, because 0 is a valid first half.
void CharacterDisplay::transfer(bool rs, int bits, bool fourWired) {
  if (eightBit_) {
    // Wired by four lines only, the lower half of the byte reads 0.
    return execute(rs, fourWired ? (bits & 0xF0) : bits);
  }
  const int half = (bits >> 4) & 0x0F;
  if (high_ < 0) {
    high_ = half;
    return;
  }
  const int value = high_ << 4 | half;
  high_ = -1;
  execute(rs, value);
}

void CharacterDisplay::step(int by) {
  if (inCgram_) {
    address_ = (address_ + by + 64) % 64;
    return;
  }
  // Past the end of one line the address goes on at the start of the other.
  address_ = (address_ + by + 2 * kLineLength) % (2 * kLineLength);
}

void CharacterDisplay::execute(bool rs, int value) {
  if (rs) {
    if (inCgram_)
      cgram_[static_cast<std::size_t>(address_)] = static_cast<std::uint8_t>(value & 0x1F);
    else
      ddram_[static_cast<std::size_t>(address_)] = static_cast<std::uint8_t>(value);
    step(increment_ ? 1 : -1);
    if (!inCgram_ && autoShift_) shift_ += increment_ ? 1 : -1;
    return;
  }
  // The highest set bit chooses the instruction, so the tests must run from 0x80 down: 0x28 is a
  // function set although its 0x08 bit is set too. A value of 0 does nothing.
  if (value & 0x80) {
    inCgram_ = false;
    const int at = value & 0x7F;
    address_ = (at >= 0x40 ? kLineLength + (at - 0x40) : at) % (2 * kLineLength);
  } else if (value & 0x40) {
    inCgram_ = true;
    address_ = value & 0x3F;
  } else if (value & 0x20) {
    eightBit_ = value & 0x10;
    high_ = -1;
  } else if (value & 0x10) {
    const bool display = value & 0x08, right = value & 0x04;
    if (display)
      shift_ += right ? -1 : 1;
    else
      step(right ? 1 : -1);
  } else if (value & 0x08) {
    on_ = value & 0x04;
    cursorOn_ = value & 0x02;
    blink_ = value & 0x01;
  } else if (value & 0x04) {
    increment_ = value & 0x02;
    autoShift_ = value & 0x01;
  } else if (value & 0x02) {
    address_ = 0;
    inCgram_ = false;
    shift_ = 0;
  } else if (value & 0x01) {
    ddram_.fill(' ');
    address_ = 0;
    inCgram_ = false;
    shift_ = 0;
    increment_ = true;
  }
}

std::array<std::string, 2> CharacterDisplay::visible() const {
  std::array<std::string, 2> lines;
  // shift_ is never wrapped when it changes and may be negative, and % keeps the sign, so it is
  // brought into 0–39 here: -1 becomes 39.
  const int shift = ((shift_ % kLineLength) + kLineLength) % kLineLength;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < kShown; ++col)
      lines[static_cast<std::size_t>(row)] += static_cast<char>(
          ddram_[static_cast<std::size_t>(row * kLineLength + (col + shift) % kLineLength)]);
  return lines;
}

std::optional<std::pair<int, int>> CharacterDisplay::cursor() const {
  if (!(cursorOn_ || blink_) || inCgram_) return std::nullopt;
  const int row = address_ / kLineLength;
  const int shift = ((shift_ % kLineLength) + kLineLength) % kLineLength;
  // The inverse of the mapping in visible(): address 45 with a shift of 3 gives row 1, column 2.
  // Columns 16–39 lie outside the window and show no cursor.
  const int col = ((address_ % kLineLength) - shift + kLineLength) % kLineLength;
  if (col >= kShown) return std::nullopt;
  return std::pair{row, col};
}

std::string displayText(const std::string& codes) {
  std::string text;
  for (const char raw : codes) {
    // Where char is signed, 0xDF would be negative and fall into the custom character branch
    // without this cast.
    const auto code = static_cast<unsigned char>(raw);
    if (code < 0x10)
      text += static_cast<char>(code & 0x07);  // a custom character
    else if (code == 0x5C)
      text += "¥";
    else if (code >= 0x20 && code < 0x7E)
      text += static_cast<char>(code);
    else if (code == 0x7E)
      text += "→";
    else if (code == 0x7F)
      text += "←";
    else if (code == 0xDF)
      text += "°";
    else if (code == 0xE4)
      text += "µ";
    else if (code == 0xF4)
      text += "Ω";
    else if (code == 0xF7)
      text += "π";
    else if (code == 0xFF)
      text += "█";
    else
      text += ' ';
  }
  return text;
}

// ---- the watch ----

PartWatch::PartWatch(const Circuit& c, const Board& board) {
  // The board pin on `node`, through resistors when `through`.
  const auto pinOn = [&](int node, bool through) -> std::optional<int> {
    const std::set<int> reach = through ? throughResistors(c, node) : std::set<int>{node};
    for (const auto& [name, n] : c.nodes().ofPin)
      if (reach.contains(n) && name != "VCC" && name != "GND")
        if (const auto pin = virtualPinOf(name, board)) return *pin;
    return std::nullopt;
  };
  int highest = 0;
  for (std::size_t p = 0; p < c.parts().size(); ++p) {
    const int part = static_cast<int>(p);
    Watched watched;
    watched.part = part;
    watched.shows = shownBy(c.kind(part));
    if (watched.shows == "pitch") {
      watched.pin = pinOn(c.node(part, "pos"), true).value_or(-1);
    } else if (watched.shows == "angle") {
      watched.pin = pinOn(c.node(part, "signal"), true).value_or(-1);
    } else if (watched.shows == "text") {
      watched.pin = pinOn(c.node(part, "e"), false).value_or(-1);
      watched.rs = pinOn(c.node(part, "rs"), false);
      for (int bit = 0; bit < 8; ++bit)
        watched.data[static_cast<std::size_t>(bit)] =
            pinOn(c.node(part, "d" + std::to_string(bit)), false);
      // Nothing on the contrast pin: the characters are there, but cannot be seen.
      int sharing = 0;
      // The display's own v0 terminal counts as one, so contrast needs at least one more terminal
      // or pin on that node.
      const int v0 = c.node(part, "v0");
      for (const auto& ends : c.nodes().ofTerminal) sharing += static_cast<int>(std::count(ends.begin(), ends.end(), v0));
      for (const auto& [name, n] : c.nodes().ofPin) sharing += n == v0;
      watched.look.contrast = sharing >= 2;
      showDisplay(watched);
    } else if (watched.shows == "rows") {
      watched.pin = pinOn(c.node(part, "clk"), false).value_or(-1);
      watched.rs = pinOn(c.node(part, "cs"), false);
      watched.data[0] = pinOn(c.node(part, "din"), false);
      // change() dereferences DIN for a matrix without a check, so a matrix without CS or DIN must
      // not be kept.
      if (!watched.rs || !watched.data[0]) continue;
    } else {
      continue;
    }
    if (watched.pin < 0) continue;
    highest = std::max(highest, watched.pin);
    for (const auto& pin : watched.data)
      if (pin) highest = std::max(highest, *pin);
    if (watched.rs) highest = std::max(highest, *watched.rs);
    parts_.push_back(std::move(watched));
  }
  // One slot for each number up to the highest pin in use; change() ignores pins beyond it. All
  // levels start low.
  level_.assign(static_cast<std::size_t>(highest) + 1, 0);
}

void PartWatch::showDisplay(Watched& watched) {
  const CharacterDisplay& d = watched.display;
  const auto lines = d.visible();
  for (std::size_t row = 0; row < 2; ++row) watched.look.text[row] = displayText(lines[row]);
  watched.look.on = d.on();
  watched.look.cursor = d.cursor();
  watched.look.blink = d.blink();
  watched.look.glyphs = d.glyphs();
}

namespace {

// A MAX7219 word as the chip takes it: bits 11–8 the register, 7–0 its value (datasheet,
// register address map). A chip at the end of a chain takes the last sixteen bits.
void takeMatrixWord(WatchedLook& look, unsigned word) {
  // For example 0x0381 puts 0x81 in rows[2], and 0x0A07 sets the intensity to 7. Other registers
  // leave the look unchanged.
  const unsigned reg = (word >> 8) & 0x0F, value = word & 0xFF;
  if (reg >= 1 && reg <= 8)
    look.rows[reg - 1] = static_cast<std::uint8_t>(value);
  else if (reg == 0x0A)
    look.intensity = static_cast<int>(value & 0x0F);
  else if (reg == 0x0C)
    look.on = value & 1;
  else if (reg == 0x0F)
    look.test = value & 1;
}

}  // namespace

bool PartWatch::change(double ms, int pin, std::optional<int> level) {
  if (pin < 0 || static_cast<std::size_t>(pin) >= level_.size()) return false;
  // A pin with no level counts as low. The level is stored before the parts are visited, since
  // they read their data lines from level_; a repeated level is no edge and stops here.
  const int now = level.value_or(0);
  const int was = std::exchange(level_[static_cast<std::size_t>(pin)], now);
  if (now == was) return false;
  bool changed = false;
  for (Watched& w : parts_) {
    if (w.shows == "rows") {
      // Bits come in on each rise of CLK; the word is taken when CS rises.
      const WatchedLook before = w.look;
      if (pin == w.pin && now == 1)
        w.shifted = w.shifted << 1 | static_cast<unsigned>(level_[static_cast<std::size_t>(*w.data[0])]);
      // shifted is not cleared between words, so the mask keeps just the last sixteen bits.
      if (w.rs && pin == *w.rs && now == 1) takeMatrixWord(w.look, w.shifted & 0xFFFF);
      changed = changed || w.look != before;
      continue;
    }
    if (w.pin != pin) continue;
    const WatchedLook before = w.look;
    if (w.shows == "pitch" && now == 1) {
      if (w.lastRise >= 0) {
        w.period = ms - w.lastRise;
        // This is 1000 / period in Hz, rounded to a tenth: 4 ms gives 250 Hz. A shown note of 1000
        // Hz moves only by 5 Hz or more; below 100 Hz the limit is 0.5 Hz.
        const double pitch = std::round(10000 / w.period) / 10;
        // A rising edge comes a few cycles late when another interrupt is being served (on the
        // chip too); the note changes when it moves by more than that, not with every edge.
        if (std::abs(pitch - w.look.pitch) >= std::max(0.5, 0.005 * w.look.pitch))
          w.look.pitch = pitch;
      }
      w.lastRise = ms;
    } else if (w.shows == "angle") {
      if (now == 1) {
        w.lastRise = ms;
      } else if (w.lastRise >= 0) {
        // Pulses far outside a servo's range are not for it.
        const double us = (ms - w.lastRise) * 1000;
        // Accepts 272 to 3000 µs, then maps 544–2400 µs to 0–180 degrees: 1472 µs gives (1472 -
        // 544) / 1856 × 180 = 90. Widths beyond the two ends are clamped.
        if (us >= kServoMinUs / 2 && us <= kServoMaxUs * 1.25) {
          const double angle = std::clamp((us - kServoMinUs) / (kServoMaxUs - kServoMinUs) * 180, 0.0, 180.0);
          const double shown = std::round(angle * 10) / 10;
          if (!w.look.angle || std::abs(*w.look.angle - shown) >= 0.5) w.look.angle = shown;
        }
        w.lastRise = -1;
      }
    } else if (w.shows == "text" && now == 0) {
      // The controller takes what the bus holds as E falls.
      int bits = 0;
      bool fourWired = true;
      for (int bit = 0; bit < 8; ++bit)
        if (const auto& data = w.data[static_cast<std::size_t>(bit)]) {
          bits |= level_[static_cast<std::size_t>(*data)] << bit;
          if (bit < 4) fourWired = false;
        }
      w.display.transfer(w.rs && level_[static_cast<std::size_t>(*w.rs)] == 1, bits, fourWired);
      showDisplay(w);
    }
    changed = changed || w.look != before;
  }
  return changed;
}

bool PartWatch::at(double ms) {
  bool changed = false;
  // A note ends after three periods without a rise, but not before 2 ms: a 4 ms period falls
  // silent after 12 ms, a 0.25 ms one after 2 ms.
  for (Watched& w : parts_)
    if (w.shows == "pitch" && w.look.pitch > 0 && ms - w.lastRise > std::max(3 * w.period, 2.0)) {
      w.look.pitch = 0;
      // Forgetting the last rise keeps the pause from being measured as a period when the note
      // starts again.
      w.lastRise = -1;
      changed = true;
    }
  return changed;
}

std::array<std::string, 8> matrixRows(const WatchedLook& look) {
  std::array<std::string, 8> rows;
  for (std::size_t row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column)
      rows[row] += look.on && (look.test || (look.rows[row] >> (7 - column) & 1)) ? '1' : '0';
  return rows;
}

std::vector<std::pair<int, WatchedLook>> PartWatch::looks() const {
  std::vector<std::pair<int, WatchedLook>> out;
  // Parts the constructor dropped are missing here, so callers must use the index in each pair,
  // not the position.
  for (const Watched& w : parts_) out.emplace_back(w.part, w.look);
  return out;
}

}  // namespace wirelet::curriculum
