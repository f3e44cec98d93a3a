// The boards Wirelet knows, one entry each. Pins come from the published pinouts: the Arduino
// Mega 2560 Rev3 and Uno Rev3 (the ATmega2560 and ATmega328P datasheets, the boards' schematics)
// and the 38-pin ESP32 DevKitC / Dev Module (ESP32-WROOM-32 datasheet, ESP32 technical
// reference: IO MUX, ADC1/ADC2, DAC, strapping pins).
#include "curriculum/boards.h"

#include <algorithm>
#include <array>

#include "curriculum/pinout.h"
#include "wirelet/build_config.h"

namespace wirelet::curriculum {

namespace {

constexpr int kMegaFirstAnalog = 54;
constexpr int kUnoFirstAnalog = 14;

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

// The power header of the Mega and the Uno: (unused), IOREF, RESET, 3V3, 5V, GND, GND, VIN.
void addPowerHeader(std::vector<BoardPin>& pins) {
  pins.push_back(power("5V", "5V", kPower, "power", 4));
  pins.push_back(power("3V3", "3V3", kPower, "power", 3, "gives at most 50 mA"));
  pins.push_back(power("GND", "GND", kGround, "power", 5));
  pins.push_back(power("VIN", "VIN", kPower, "power", 7,
                       "the barrel jack's supply, not regulated: not for parts"));
}

// A digital pin of an Arduino AVR board, as its sketches and its printing name it: "D9", 9,
// "9 ~" where a timer can drive it; 0 and 1 carry the USB serial.
BoardPin digitalPin(int n, bool pwm, std::string header, int place) {
  BoardPin pin;
  pin.name = "D" + std::to_string(n);
  pin.sketch = std::to_string(n);
  pin.number = n;
  pin.can = kIn | kOut;
  if (pwm) pin.can |= kPwm;
  pin.label = std::to_string(n) + (pwm ? " ~" : "");
  pin.header = std::move(header);
  pin.place = place;
  if (n == 0 || n == 1) {
    pin.note = "carries the USB serial: a part here disturbs uploads and the serial monitor";
    pin.caution = true;
  }
  return pin;
}

// An analog input of an Arduino AVR board: "A3", numbered after the digital pins from `first`.
BoardPin analogPin(int n, int first) {
  BoardPin pin;
  pin.name = "A" + std::to_string(n);
  pin.sketch = pin.name;
  pin.label = pin.name;
  pin.number = first + n;
  pin.can = kIn | kOut | kAnalog;
  pin.header = "analog";
  pin.place = n;
  return pin;
}

std::vector<BoardPin> megaPins() {
  std::vector<BoardPin> pins;
  addPowerHeader(pins);
  for (int n = 0; n < 54; ++n) {
    const bool pwm = (n >= 2 && n <= 13) || (n >= 44 && n <= 46);
    // Along the top edge 13 down to 0, then 14 up to 21; the long header at the end holds two
    // rows, 5V above 22 and 23, GND below 52 and 53.
    BoardPin pin = digitalPin(n, pwm, n < 22 ? "digital" : "double",
                              n <= 13 ? 13 - n : n < 22 ? n : n - 22 + 2);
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
    if (n == 13) pin.note = "the on-board LED is on this pin";
    if (n == 50) pin.note = "SPI MISO";
    if (n == 51) pin.note = "SPI MOSI";
    if (n == 52) pin.note = "SPI SCK";
    if (n == 53) pin.note = "SPI SS";
    pins.push_back(std::move(pin));
  }
  for (int n = 0; n < 16; ++n) pins.push_back(analogPin(n, kMegaFirstAnalog));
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

// The Arduino Uno Rev3 (ATmega328P): the same power header as the Mega, A0–A5, and D0–D13 along
// the top edge (drawn 13 down to 0, as the Mega's).
std::vector<BoardPin> unoPins() {
  std::vector<BoardPin> pins;
  addPowerHeader(pins);
  for (int n = 0; n < 14; ++n) {
    const bool pwm = n == 3 || n == 5 || n == 6 || n == 9 || n == 10 || n == 11;
    BoardPin pin = digitalPin(n, pwm, "digital", 13 - n);
    if (n == 0) pin.can |= kRx, pin.label += " RX";
    if (n == 1) pin.can |= kTx, pin.label += " TX";
    if (n == 10) pin.note = "SPI SS";
    if (n == 11) pin.note = "SPI MOSI";
    if (n == 12) pin.note = "SPI MISO";
    if (n == 13) pin.note = "the on-board LED is on this pin; SPI SCK";
    pins.push_back(std::move(pin));
  }
  for (int n = 0; n < 6; ++n) {
    BoardPin pin = analogPin(n, kUnoFirstAnalog);
    if (n == 4) pin.can |= kSda, pin.note = "I2C SDA (the same as the SDA pin by AREF)";
    if (n == 5) pin.can |= kScl, pin.note = "I2C SCL (the same as the SCL pin by AREF)";
    pins.push_back(std::move(pin));
  }
  return pins;
}

std::vector<Board> makeCatalogue() {
  const PinRoles arduinoRoles{.led = "LED_BUILTIN", .dOut = "8", .dIn = "2", .pwm = "9", .adc = "A0"};
  const PinRoles arduinoLabels{
      .led = "Pin 13", .dOut = "Pin 8", .dIn = "Pin 2", .pwm = "Pin 9 ~", .adc = "A0"};
  std::vector<Board> boards;
  boards.push_back({.id = "mega",
                    .name = "Arduino Mega 2560",
                    .shortName = "Mega2560",
                    .spokenName = "Mega",
                    .fqbn = "arduino:avr:mega",
                    .core = "arduino:avr",
                    .coreIndexUrl = std::nullopt,
                    .detectFqbn = "arduino:avr:mega",
                    .vcc = "5V",
                    .adcMax = 1023,
                    .pins = arduinoRoles,
                    .labels = arduinoLabels,
                    .features = std::nullopt,
                    .pinout = megaPins(),
                    .headers = {{"power", "POWER", 8, 1},
                                {"analog", "ANALOG IN", 16, 1},
                                {"digital", "DIGITAL", 22, 1},
                                {"double", "22–53", 18, 2}},
                    .ledPin = "D13",
                    .unoHeader = true,
                    .sensorSupply = "5V",
                    .threeVoltPins = false,
                    .toolchain = Toolchain::avr,
                    .simulator = "atmega2560",
                    .analogBase = kMegaFirstAnalog});
  boards.push_back({.id = "esp32",
                    .name = "ESP32 Dev Module",
                    .shortName = "ESP32",
                    .spokenName = "ESP32",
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
                    .features = std::nullopt,
                    .pinout = esp32Pins(),
                    .headers = {{"left", "", 19, 1}, {"right", "", 19, 1}},
                    .ledPin = "GPIO2",
                    .unoHeader = false,
                    .sensorSupply = "3V3 (or 5V)",
                    .threeVoltPins = true,
                    .toolchain = Toolchain::arduinoCli,
                    .simulator = "",
                    .analogBase = std::nullopt});
  // The Uno builds and runs as the Mega does, with its own chip, pins and headers.
  Board uno = boards.front();
  uno.id = "uno";
  uno.name = "Arduino Uno";
  uno.shortName = uno.spokenName = "Uno";
  uno.fqbn = uno.detectFqbn = "arduino:avr:uno";
  uno.pinout = unoPins();
  uno.headers = {{"power", "POWER", 8, 1}, {"analog", "ANALOG IN", 6, 1}, {"digital", "DIGITAL", 14, 1}};
  uno.simulator = "atmega328p";
  uno.analogBase = kUnoFirstAnalog;
  boards.push_back(std::move(uno));
  return boards;
}

const std::vector<Board>& catalogue() {
  static const std::vector<Board> kBoards = makeCatalogue();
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

std::string virtualPinName(int pin, const Board& board) {
  if (board.analogBase && pin >= *board.analogBase)
    return "A" + std::to_string(pin - *board.analogBase);
  return std::to_string(pin);
}

bool hasVirtualBoard(const Board& board) {
  return !board.simulator.empty();
}

std::optional<int> virtualPinOf(std::string_view pin, const Board& board) {
  if (!hasVirtualBoard(board)) return std::nullopt;
  const BoardPin* real = resolvePin(board, pin);
  return real != nullptr ? real->number : std::nullopt;
}

}  // namespace wirelet::curriculum
