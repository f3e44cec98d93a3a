// Questions about a board's header pins; the pins themselves are in the board catalogue.
#include "curriculum/pinout.h"

#include <algorithm>
#include <array>

namespace wirelet::curriculum {

namespace {

const std::vector<BoardPin>& table(const Board& board) { return board.pinout; }

}  // namespace

std::span<const BoardPin> pinsOf(const Board& board) {
  return table(board);
}

// The pointer refers into board.pinout, so the board must outlive it and its list must not change
// meanwhile.
const BoardPin* findPin(const Board& board, std::string_view name) {
  for (const BoardPin& pin : table(board))
    if (pin.name == name) return &pin;
  return nullptr;
}

bool isAnyBoardsPin(std::string_view name) {
  for (const Board& board : boards())
    if (findPin(board, name) != nullptr) return true;
  return false;
}

// Real names are tried first, so a pin that a board itself calls by a role's name wins over the
// role. Most roles lead to a sketch name, which is matched against each pin's sketch field;
// LED_BUILTIN goes through ledPin instead. A role whose sketch name no pin carries gives null, as
// does an unknown name.
const BoardPin* resolvePin(const Board& board, std::string_view name) {
  if (const BoardPin* real = findPin(board, name)) return real;
  std::string_view sketch;
  if (name == "LED")
    sketch = board.pins.led;
  else if (name == "DOUT")
    sketch = board.pins.dOut;
  else if (name == "DIN")
    sketch = board.pins.dIn;
  else if (name == "PWM")
    sketch = board.pins.pwm;
  else if (name == "ADC")
    sketch = board.pins.adc;
  else if (name == "VCC")
    return findPin(board, board.vcc);
  else
    return nullptr;
  if (sketch == "LED_BUILTIN") return findPin(board, board.ledPin);
  for (const BoardPin& pin : table(board))
    if (pin.sketch == sketch) return &pin;
  return nullptr;
}

std::vector<std::string_view> capabilityWords(std::uint16_t can) {
  static constexpr std::array<std::pair<PinCan, std::string_view>, 11> kWords{{
      {kIn, "in"},
      {kOut, "out"},
      {kPwm, "pwm"},
      {kAnalog, "analog"},
      {kDac, "dac"},
      {kSda, "sda"},
      {kScl, "scl"},
      {kRx, "rx"},
      {kTx, "tx"},
      {kPower, "power"},
      {kGround, "ground"},
  }};
  std::vector<std::string_view> words;
  for (const auto& [bit, word] : kWords)
    if (can & bit) words.push_back(word);
  return words;
}

namespace {
// "D2–D13", "A0–A15", "GPIO32, GPIO33": runs of consecutive numbers under one prefix joined.
std::string ranges(const std::vector<const BoardPin*>& pins) {
  // D2, D3, D4, A0 becomes "D2–D4, A0". Only neighbours in the list can join: both need a number,
  // the second higher by one, and the same first letter as the run's start. j ends on the run's
  // last pin, so i always advances.
  std::string out;
  for (std::size_t i = 0; i < pins.size();) {
    std::size_t j = i;
    while (j + 1 < pins.size() && pins[j + 1]->number && pins[j]->number &&
           *pins[j + 1]->number == *pins[j]->number + 1 &&
           pins[j + 1]->name.substr(0, 1) == pins[i]->name.substr(0, 1))
      ++j;
    if (!out.empty()) out += ", ";
    out += pins[i]->name;
    if (j > i) out += "–" + pins[j]->name;
    i = j + 1;
  }
  return out;
}
}  // namespace

std::string pinsThatCan(const Board& board, std::uint16_t all, std::uint16_t none) {
  std::vector<const BoardPin*> found;
  // Every bit of `all` must be present and no bit of `none`: with(kIn, kOut) in pinSummary thus
  // finds the input-only pins. No match gives an empty string.
  for (const BoardPin& pin : table(board))
    if ((pin.can & all) == all && (pin.can & none) == 0) found.push_back(&pin);
  return ranges(found);
}

std::string pinSummary(const Board& board) {
  const auto with = [&](std::uint16_t all, std::uint16_t none = 0) {
    return pinsThatCan(board, all, none);
  };
  std::string text;
  text += "- digital in/out: " + with(kIn | kOut) + "\n";
  text += "- PWM (analogWrite): " + with(kPwm) + "\n";
  text += "- analog in (analogRead): " + with(kAnalog) + "\n";
  if (const std::string only = with(kIn, kOut); !only.empty())
    text += "- input only: " + only + "\n";
  if (const std::string dac = with(kDac); !dac.empty()) text += "- DAC: " + dac + "\n";
  text += "- I2C: SDA " + with(kSda) + ", SCL " + with(kScl) + "\n";
  text += "- supply: " + with(kPower) + "; ground: GND\n";
  // Each caution once, with the pins it concerns.
  std::vector<std::pair<std::string, std::vector<const BoardPin*>>> cautions;
  for (const BoardPin& pin : table(board)) {
    if (!pin.caution) continue;
    // A note may hold several cautions parted by "; ". With "a; b" the first turn takes "a" and
    // sets from to 3; the second finds no separator, ends at size 4 and sets from to 6, which
    // stops the loop.
    for (std::size_t from = 0; from < pin.note.size();) {
      const std::size_t end = std::min(pin.note.find("; ", from), pin.note.size());
      const std::string note = pin.note.substr(from, end - from);
      from = end + 2;
      if (note.starts_with("the on-board LED") || note.starts_with("SPI")) continue;
      auto at = std::find_if(cautions.begin(), cautions.end(),
                             [&](const auto& entry) { return entry.first == note; });
      // insert may move the vector's storage, so `at` must be taken from its result. Appending
      // keeps the cautions in the order they are first met.
      if (at == cautions.end()) at = cautions.insert(cautions.end(), {note, {}});
      at->second.push_back(&pin);
    }
  }
  for (const auto& [note, pins] : cautions)
    text += "- careful with " + ranges(pins) + ": " + note + "\n";
  return text;
}

}  // namespace wirelet::curriculum
