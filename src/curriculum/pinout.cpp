// The boards' header pins, from their published pinouts: the Arduino Mega 2560 Rev3 (ATmega2560
// datasheet and the board's schematic) and the 38-pin ESP32 DevKitC / Dev Module (ESP32-WROOM-32
// datasheet, ESP32 technical reference: IO MUX, ADC1/ADC2, DAC, strapping pins).
#include "curriculum/pinout.h"

#include <algorithm>
#include <array>

namespace wirelet::curriculum {

namespace {

constexpr int kMegaFirstAnalog = 54;

BoardPin power(std::string name, std::string label, std::uint16_t can, std::string header,
               int place, std::string note = "") {
  BoardPin pin;
  pin.name = std::move(name);
  pin.label = std::move(label);
  pin.can = can;
  pin.header = std::move(header);
  pin.place = place;
  pin.note = std::move(note);
  return pin;
}

std::vector<BoardPin> megaPins() {
  std::vector<BoardPin> pins;
  // The power header: (unused), IOREF, RESET, 3V3, 5V, GND, GND, VIN.
  pins.push_back(power("5V", "5V", kPower, "power", 4));
  pins.push_back(power("3V3", "3V3", kPower, "power", 3, "gives at most 50 mA"));
  pins.push_back(power("GND", "GND", kGround, "power", 5));
  pins.push_back(power("VIN", "VIN", kPower, "power", 7,
                       "the barrel jack's supply, not regulated: not for parts"));
  for (int n = 0; n < 54; ++n) {
    BoardPin pin;
    pin.name = "D" + std::to_string(n);
    pin.sketch = std::to_string(n);
    pin.number = n;
    pin.can = kIn | kOut;
    const bool pwm = (n >= 2 && n <= 13) || (n >= 44 && n <= 46);
    if (pwm) pin.can |= kPwm;
    pin.label = std::to_string(n) + (pwm ? " ~" : "");
    // Along the top edge 13 down to 0, then 14 up to 21; the long header at the end holds two
    // rows, 5V above 22 and 23, GND below 52 and 53.
    pin.header = n < 22 ? "digital" : "double";
    pin.place = n <= 13 ? 13 - n : n < 22 ? n : n - 22 + 2;
    // Serial ports, I2C and SPI, as the board prints them.
    static constexpr std::array<std::pair<int, const char*>, 8> kSerial{{{0, "RX0"},
                                                                         {1, "TX0"},
                                                                         {14, "TX3"},
                                                                         {15, "RX3"},
                                                                         {16, "TX2"},
                                                                         {17, "RX2"},
                                                                         {18, "TX1"},
                                                                         {19, "RX1"}}};
    for (const auto& [at, name] : kSerial) {
      if (at != n) continue;
      pin.label += std::string(" ") + name;
      pin.can |= name[0] == 'R' ? kRx : kTx;
    }
    if (n == 20) pin.can |= kSda, pin.label += " SDA";
    if (n == 21) pin.can |= kScl, pin.label += " SCL";
    if (n == 0 || n == 1) {
      pin.note = "carries the USB serial: a part here disturbs uploads and the serial monitor";
      pin.caution = true;
    }
    if (n == 13) pin.note = "the on-board LED is on this pin";
    if (n == 50) pin.note = "SPI MISO";
    if (n == 51) pin.note = "SPI MOSI";
    if (n == 52) pin.note = "SPI SCK";
    if (n == 53) pin.note = "SPI SS";
    pins.push_back(std::move(pin));
  }
  for (int n = 0; n < 16; ++n) {
    BoardPin pin;
    pin.name = "A" + std::to_string(n);
    pin.sketch = pin.name;
    pin.label = pin.name;
    pin.number = kMegaFirstAnalog + n;
    pin.can = kIn | kOut | kAnalog;
    pin.header = "analog";
    pin.place = n;
    pins.push_back(std::move(pin));
  }
  return pins;
}

BoardPin gpio(int n) {
  BoardPin pin;
  pin.name = "GPIO" + std::to_string(n);
  pin.sketch = std::to_string(n);
  pin.label = "GPIO " + std::to_string(n);
  pin.number = n;
  const bool inputOnly = n >= 34 && n <= 39;
  pin.can = inputOnly ? kIn : kIn | kOut | kPwm;
  const bool adc1 = n >= 32 && n <= 39;
  static constexpr std::array<int, 10> kAdc2{0, 2, 4, 12, 13, 14, 15, 25, 26, 27};
  const bool adc2 = std::find(kAdc2.begin(), kAdc2.end(), n) != kAdc2.end();
  if (adc1 || adc2) pin.can |= kAnalog;
  if (n == 25 || n == 26) pin.can |= kDac;
  if (n == 21) pin.can |= kSda;
  if (n == 22) pin.can |= kScl;
  if (n == 3) pin.can |= kRx;
  if (n == 1) pin.can |= kTx;
  std::vector<std::string> notes;
  if (inputOnly) notes.push_back("input only: it cannot drive a part and has no pull-up");
  if (n == 1 || n == 3)
    notes.push_back("carries the USB serial: a part here disturbs uploads and the serial monitor");
  if (adc2) notes.push_back("ADC2: cannot read analog while Wi-Fi is on");
  static constexpr std::array<int, 5> kStrapping{0, 2, 5, 12, 15};
  if (std::find(kStrapping.begin(), kStrapping.end(), n) != kStrapping.end())
    notes.push_back("a strapping pin: what is wired to it at power-on can stop the board starting");
  if (n == 2) notes.push_back("the on-board LED is on this pin");
  if (n == 18) notes.push_back("SPI SCK");
  if (n == 19) notes.push_back("SPI MISO");
  if (n == 23) notes.push_back("SPI MOSI");
  for (const std::string& note : notes) pin.note += (pin.note.empty() ? "" : "; ") + note;
  pin.caution = n == 1 || n == 3 || adc2 ||
                std::find(kStrapping.begin(), kStrapping.end(), n) != kStrapping.end();
  return pin;
}

std::vector<BoardPin> esp32Pins() {
  // The 38-pin board with its USB socket at the bottom: the left header from the top, then the
  // right one. GPIO 6–11 (the flash's own pins, labelled SD0–SD3, CMD, CLK) and EN are left out.
  std::vector<BoardPin> pins;
  const auto add = [&](BoardPin pin, const char* header, int place) {
    pin.header = header;
    pin.place = place;
    pins.push_back(std::move(pin));
  };
  add(power("3V3", "3V3", kPower, "", 0), "left", 0);
  const int left[] = {36, 39, 34, 35, 32, 33, 25, 26, 27, 14, 12};
  int place = 2;
  for (int n : left) add(gpio(n), "left", place++);
  add(power("GND", "GND", kGround, "", 0), "left", place++);
  add(gpio(13), "left", place++);
  add(power("5V", "5V", kPower, "", 0, "the USB supply: 5 V logic would harm the ESP32's pins"),
      "left", place + 3);
  const int right[] = {23, 22, 1, 3, 21, -1, 19, 18, 5, 17, 16, 4, 0, 2, 15};
  place = 1;
  for (int n : right) {
    if (n >= 0) add(gpio(n), "right", place);
    ++place;
  }
  return pins;
}

const std::vector<BoardPin>& table(const Board& board) {
  static const std::vector<BoardPin> mega = megaPins();
  static const std::vector<BoardPin> esp32 = esp32Pins();
  return board.id == "esp32" ? esp32 : mega;
}

}  // namespace

std::span<const BoardPin> pinsOf(const Board& board) {
  return table(board);
}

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
  if (sketch == "LED_BUILTIN") return findPin(board, "D13");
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
    for (std::size_t from = 0; from < pin.note.size();) {
      const std::size_t end = std::min(pin.note.find("; ", from), pin.note.size());
      const std::string note = pin.note.substr(from, end - from);
      from = end + 2;
      if (note.starts_with("the on-board LED") || note.starts_with("SPI")) continue;
      auto at = std::find_if(cautions.begin(), cautions.end(),
                             [&](const auto& entry) { return entry.first == note; });
      if (at == cautions.end()) at = cautions.insert(cautions.end(), {note, {}});
      at->second.push_back(&pin);
    }
  }
  for (const auto& [note, pins] : cautions)
    text += "- careful with " + ranges(pins) + ": " + note + "\n";
  return text;
}

}  // namespace wirelet::curriculum
