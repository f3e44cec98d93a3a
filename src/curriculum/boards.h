#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // Which of the board's headers it is on (one of `Board::headers`) and its place along it;
  // in a header of two rows, place / 2 along it and place % 2 the row.
  std::string header;
  int place = 0;
  // The Arduino pin number on the board's own numbering (A0 is 54 on the Mega); none for supply
  // and ground.
  std::optional<int> number;
  // Warned about when used: the USB serial pins, ADC2 and strapping pins on the ESP32.
  bool caution = false;
};

// One header as the breadboard view draws it, left to right along the board's strip: `slots`
// places of `rows` pins each.
struct BoardHeader {
  std::string header;
  std::string caption;  // as printed on the board; "" for none
  int slots = 0;
  int rows = 1;
};

// How sketches for the board are built and uploaded.
enum class Toolchain {
  avr,          // Arduino's AVR core: the distribution's AVR tools and avrdude, or arduino-cli
  arduinoCli,   // arduino-cli only, with the core installed on first use
};

// Everything board-specific: names, toolchain identifiers, electrical facts, pins and labels,
// the header drawing and the virtual board. Code reads these fields; it never tests an id.
struct Board {
  std::string id;
  std::string name;
  std::string shortName;   // "short": the name used inside lesson texts
  std::string spokenName;  // as a child says it in a sentence: "Mega", "Uno", "ESP32"
  std::string fqbn;
  std::string core;
  std::optional<std::string> coreIndexUrl;
  std::string detectFqbn;
  std::string vcc;
  int adcMax = 0;
  PinRoles pins;    // as written into sketches
  PinRoles labels;  // as printed on the board
  std::optional<BoardFeatures> features;
  std::vector<BoardPin> pinout;      // every pin a circuit may name, in header order
  std::vector<BoardHeader> headers;  // as drawn, left to right
  std::string ledPin;                // the on-board LED's pin, as circuits name it
  // Whether its pins are those of the Uno's header (D0–D13, A0–A5 at the same places and with
  // the same numbers in sketches), so a lesson's pins named on that header fit it as they are.
  bool unoHeader = false;
  // What feeds a sensor on this board, as the wiring advice says it.
  std::string sensorSupply = "5V";
  // Whether its pins are made for 3.3 V, so a part fed 5 V must not answer straight into them.
  bool threeVoltPins = false;
  Toolchain toolchain = Toolchain::arduinoCli;
  // The microcontroller its virtual board simulates ("atmega2560"); "" for no virtual board.
  std::string simulator;
  // The Arduino number of A0 when the analog pins are numbered after the digital ones.
  std::optional<int> analogBase;
};

// The supported boards, in selector order; the first is the default.
std::span<const Board> boards();

// The board with exactly this id, or the first board for any other id (or none). Never fails.
const Board& boardById(std::optional<std::string_view> id);

// The board with exactly this id, or none (for callers that must report a bad id).
const Board* findBoard(std::string_view id);

// Whether the app can run this board's sketches on a simulated board.
bool hasVirtualBoard(const Board& board);

// The Arduino pin number a circuit pin (a role such as DOUT, or a real pin such as D10 or A3)
// stands for on a board with a virtual board (A0 is 54 on the Mega, 14 on the Uno); none for the
// supply, ground, a pin the board lacks or a board without a virtual board.
std::optional<int> virtualPinOf(std::string_view pin, const Board& board);

// An Arduino pin number of the board as sketches write it: "13", "A0" (54 on the Mega).
std::string virtualPinName(int pin, const Board& board);

}  // namespace wirelet::curriculum
