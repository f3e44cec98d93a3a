// The Servo and LiquidCrystal libraries the app brings along, built with the real compiler and
// run on the simulated Mega: what they put on the pins, measured against the servo's pulse
// convention and the HD44780 controller's datasheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "support/simulated_sketch.h"

using namespace wirelet;
using wirelet::testing::compiled;
using wirelet::testing::Record;
using wirelet::testing::runFor;

namespace {

struct Pulse {
  double startMs;
  double widthUs;
};

std::vector<Pulse> pulses(const Record& record, int pin) {
  std::vector<Pulse> out;
  double rose = -1;
  for (const auto& [ms, level] : record.levels(pin)) {
    if (level == 1) rose = ms;
    if (level == 0 && rose >= 0) out.push_back({rose, (ms - rose) * 1000});
    if (level == 0) rose = -1;
  }
  return out;
}

// The widths of the pulses that start between `fromMs` and `toMs`.
std::vector<double> widthsBetween(const std::vector<Pulse>& all, double fromMs, double toMs) {
  std::vector<double> out;
  for (const Pulse& p : all)
    if (p.startMs >= fromMs && p.startMs < toMs) out.push_back(p.widthUs);
  return out;
}

}  // namespace

TEST(ServoLibrary, PulseWidthsFollowTheAnglesEveryTwentyMilliseconds) {
  // 0°, 90° and 180° on pin 9, then a width in microseconds; a second servo on pin 10 at 45°
  // with its own limits. read() gives back the angle.
  auto board = compiled(R"(#include <Servo.h>
Servo arm, flag;
void setup() {
  Serial.begin(115200);
  arm.attach(9);
  flag.attach(10, 1000, 2000);
  flag.write(45);
  const int angles[] = {0, 90, 180};
  for (int a : angles) { arm.write(a); Serial.println(arm.read()); delay(200); }
  arm.writeMicroseconds(1000);
  Serial.println(arm.readMicroseconds());
  delay(200);
  arm.detach();
}
void loop() {}
)");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 1.0);
  const auto arm = pulses(record, 9);
  // Each window starts 40 ms in, once the new width is surely in use.
  const struct {
    double fromMs;
    double width;
  } windows[] = {{40, 544}, {240, 1472}, {440, 2400}, {640, 1000}};
  double startOfRun = arm.empty() ? 0 : arm.front().startMs;
  for (const auto& w : windows) {
    const auto widths = widthsBetween(arm, startOfRun + w.fromMs, startOfRun + w.fromMs + 150);
    ASSERT_GE(widths.size(), 6u) << w.width << " " << ::testing::PrintToString(widthsBetween(arm, 0, 1000));
    for (double width : widths) EXPECT_NEAR(width, w.width, 1) << "at " << w.fromMs << " ms";
  }
  // A round every 20 ms.
  for (std::size_t i = 1; i < std::min<std::size_t>(arm.size(), 30); ++i)
    EXPECT_NEAR(arm[i].startMs - arm[i - 1].startMs, 20, 0.05);
  // The second servo: 1000 + 45/180 of 1000 µs, its pulse right after the first one's.
  const auto flag = pulses(record, 10);
  ASSERT_GE(flag.size(), 10u);
  EXPECT_NEAR(flag[5].widthUs, 1250, 4);
  EXPECT_NEAR(flag[5].startMs * 1000, (arm[5].startMs * 1000 + arm[5].widthUs), 20);
  // Detached: no more pulses on pin 9, the low level kept.
  EXPECT_LT(arm.back().startMs, startOfRun + 820);
  EXPECT_EQ(record.levels(9).back().second, 0);
  std::vector<std::string> lines;
  for (const auto& [ms, line] : record.serial) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "90", "180", "1000"}));
}

namespace {

// An HD44780 as its datasheet describes it, driven from the recorded pins: instructions and data
// taken on each falling edge of E; the interface starts 8 bits wide. Every timing the datasheet
// asks for is checked as it goes.
class Hd44780 {
 public:
  Hd44780(int rs, int e, std::vector<int> data) : rs_(rs), e_(e), data_(std::move(data)) {
    ddram_.fill(' ');
    cgram_.fill(0);
  }

  void replay(const Record& record) {
    std::map<int, int> level;
    double eRose = -1;
    for (const auto& change : record.pins) {
      if (!change.level) continue;
      const int was = level[change.pin];
      level[change.pin] = *change.level;
      if (change.pin != e_) continue;
      if (*change.level == 1 && was == 0) eRose = change.ms;
      if (*change.level == 0 && was == 1) {
        if ((change.ms - eRose) * 1e6 < 450) problems.push_back("an enable pulse under 450 ns");
        if (change.ms < 40) problems.push_back("an instruction within 40 ms of power-up");
        if (change.ms < busyUntil_)
          problems.push_back("an instruction while the last still runs, at " + std::to_string(change.ms) + " ms");
        int bits = 0;
        for (std::size_t i = 0; i < data_.size(); ++i) bits |= level[data_[i]] << i;
        take(level[rs_] == 1, bits, change.ms);
      }
    }
  }

  std::string line(int row) const {
    return std::string(ddram_.begin() + row * 0x40, ddram_.begin() + row * 0x40 + 16);
  }
  std::array<char, 128> ddram_{};
  std::array<std::uint8_t, 64> cgram_{};
  bool eightBit = true;
  bool displayOn = false;
  bool twoLines = false;
  std::vector<std::string> problems;

 private:
  void take(bool rs, int bits, double ms) {
    if (data_.size() == 8) return execute(rs, bits, ms);
    if (eightBit) return execute(rs, bits << 4, ms);  // the lower half is not wired
    if (high_ < 0) {
      high_ = bits;
      return;
    }
    const int value = high_ << 4 | bits;
    high_ = -1;
    execute(rs, value, ms);
  }
  void execute(bool rs, int value, double ms) {
    busyUntil_ = ms + 0.037;
    if (rs) {
      if (inCgram_)
        cgram_[static_cast<std::size_t>(address_ & 0x3F)] = static_cast<std::uint8_t>(value);
      else
        ddram_[static_cast<std::size_t>(address_ & 0x7F)] = static_cast<char>(value);
      address_ += 1;
      return;
    }
    if (value & 0x80) {
      inCgram_ = false;
      address_ = value & 0x7F;
    } else if (value & 0x40) {
      inCgram_ = true;
      address_ = value & 0x3F;
    } else if (value & 0x20) {
      eightBit = value & 0x10;
      twoLines = value & 0x08;
    } else if (value & 0x10) {
      // cursor or display shift: nothing the checks here look at
    } else if (value & 0x08) {
      displayOn = value & 0x04;
    } else if (value & 0x04) {
      // entry mode
    } else if (value & 0x02) {
      address_ = 0;
      busyUntil_ = ms + 1.52;
    } else if (value & 0x01) {
      ddram_.fill(' ');
      address_ = 0;
      inCgram_ = false;
      busyUntil_ = ms + 1.52;
    }
  }

  int rs_, e_;
  std::vector<int> data_;
  int high_ = -1;
  int address_ = 0;
  bool inCgram_ = false;
  double busyUntil_ = 0;
};

}  // namespace

TEST(LiquidCrystalLibrary, WritesWhatTheSketchPrintsThroughBothInterfaces) {
  const struct {
    const char* constructor;
    int rs, e;
    std::vector<int> data;  // D4–D7, or D0–D7
  } cases[] = {
      {"LiquidCrystal lcd(12, 11, 5, 4, 3, 2);", 12, 11, {5, 4, 3, 2}},
      {"LiquidCrystal lcd(12, 11, 9, 8, 7, 6, 5, 4, 3, 2);", 12, 11, {9, 8, 7, 6, 5, 4, 3, 2}},
      {"LiquidCrystal lcd(12, 13, 11, 5, 4, 3, 2);", 12, 11, {5, 4, 3, 2}},  // with R/W on 13
  };
  for (const auto& c : cases) {
    // The custom character is made before begin(), as Arduino's own example does.
    auto board = compiled(std::string("#include <LiquidCrystal.h>\n") + c.constructor + R"(
byte heart[8] = {0, 10, 31, 31, 14, 4, 0, 0};
void setup() {
  lcd.createChar(0, heart);
  lcd.begin(16, 2);
  lcd.print("Hello, world!");
  lcd.setCursor(0, 1);
  lcd.print(42);
  lcd.write(byte(0));
}
void loop() {}
)");
    ASSERT_TRUE(board) << c.constructor;
    Record record;
    runFor(*board, record, 0.3);
    Hd44780 display(c.rs, c.e, c.data);
    display.replay(record);
    EXPECT_EQ(display.problems, std::vector<std::string>{}) << c.constructor;
    EXPECT_EQ(display.line(0), "Hello, world!   ") << c.constructor;
    EXPECT_EQ(display.line(1).substr(0, 3), std::string("42") + '\0') << c.constructor;
    EXPECT_EQ(std::vector<int>(display.cgram_.begin(), display.cgram_.begin() + 8),
              (std::vector<int>{0, 10, 31, 31, 14, 4, 0, 0}))
        << c.constructor;
    EXPECT_TRUE(display.displayOn);
    EXPECT_TRUE(display.twoLines);
    EXPECT_EQ(display.eightBit, c.data.size() == 8) << c.constructor;
  }
}

// The four control wires go through the four phases in order, one step every 60 s / (steps per
// turn × turns per minute), forward and then back; the notes' names are the tones' hertz.
TEST(StepperLibrary, StepsThroughThePhasesAtTheSetSpeed) {
  // The kit's wiring of the 28BYJ-48's ULN2003 board: IN1 8, IN3 9, IN2 10, IN4 11.
  auto board = compiled(R"(#include <Stepper.h>
#include "pitches.h"
Stepper motor(2048, 8, 10, 9, 11);
void setup() {
  Serial.begin(115200);
  Serial.println(NOTE_A4);
  Serial.println(NOTE_C4);
  motor.setSpeed(10);
  motor.step(8);
  delay(100);
  motor.step(-4);
  Serial.println("done");
}
void loop() {}
)");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.5);
  ASSERT_EQ(record.serial.size(), 3u);
  EXPECT_EQ(record.serial[0].second, "440");
  EXPECT_EQ(record.serial[1].second, "262");
  EXPECT_EQ(record.serial[2].second, "done");

  // The wires' levels (8, 10, 9, 11 as bits) each time they change, and when.
  const std::array<int, 4> wires{8, 10, 9, 11};
  std::map<int, int> level;
  std::vector<std::pair<double, int>> states;
  for (const device::PinChange& change : record.pins) {
    if (std::find(wires.begin(), wires.end(), change.pin) == wires.end() || !change.level) continue;
    level[change.pin] = *change.level;
    int bits = 0;
    for (int wire : wires) bits = bits << 1 | level[wire];
    if (bits == 0) continue;  // the wires made outputs, before the first step
    if (states.empty() || states.back().second != bits) {
      if (!states.empty() && change.ms - states.back().first < 0.05)
        states.back().second = bits;  // the same step: its wires change within microseconds
      else
        states.emplace_back(change.ms, bits);
    }
  }
  const int phases[4] = {0b1010, 0b0110, 0b0101, 0b1001};
  const auto phaseOf = [&](int bits) { return static_cast<int>(std::find(phases, phases + 4, bits) - phases); };
  ASSERT_EQ(states.size(), 12u) << ::testing::PrintToString(states);
  for (std::size_t i = 1; i < states.size(); ++i) {
    const int was = phaseOf(states[i - 1].second), now = phaseOf(states[i].second);
    ASSERT_LT(now, 4) << "step " << i;
    EXPECT_EQ(now, (was + (i < 8 ? 1 : 3)) % 4) << "step " << i;  // forward, then back
    if (i != 8) {
      EXPECT_NEAR(states[i].first - states[i - 1].first, 60000.0 / 2048 / 10, 0.15) << "step " << i;
    }
  }
}

// Two MAX7219s in a chain, decoded from the recorded pins as the chips take them: 16-bit words,
// most significant bit first on each rising clock edge, each chip's word taken when LOAD rises.
TEST(LedControlLibrary, EachChipOfTheChainTakesItsOwnRegisters) {
  auto board = compiled(R"(#include <LedControl.h>
LedControl lc(12, 11, 10, 2);
const byte heart[8] = {B00000000, B01100110, B11111111, B11111111, B01111110, B00111100, B00011000, B00000000};
void setup() {
  lc.shutdown(0, false);
  lc.setIntensity(0, 8);
  for (int row = 0; row < 8; row++) lc.setRow(0, row, heart[row]);
  lc.setLed(0, 0, 0, true);
  lc.setColumn(0, 7, B10000001);
  lc.setIntensity(1, 3);
  lc.setDigit(1, 3, 7, true);
  lc.setChar(1, 4, 'H', false);
}
void loop() {}
)");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.2);

  struct Chip {
    std::map<int, int> registers;
  };
  std::array<Chip, 2> chips;
  std::map<int, int> level;
  std::vector<int> bits;
  for (const device::PinChange& change : record.pins) {
    if (!change.level) continue;
    const int was = level.count(change.pin) ? level[change.pin] : 0;
    level[change.pin] = *change.level;
    if (change.pin == 10 && *change.level == 0) bits.clear();
    if (change.pin == 11 && was == 0 && *change.level == 1) bits.push_back(level[12]);
    if (change.pin == 10 && was == 0 && *change.level == 1 && !bits.empty()) {
      ASSERT_EQ(bits.size(), 32u);  // a word for each chip, the farthest first
      for (std::size_t chip = 0; chip < 2; ++chip) {
        int word = 0;
        for (std::size_t i = 0; i < 16; ++i) word = word << 1 | bits[(1 - chip) * 16 + i];
        const int reg = (word >> 8) & 0x0F;
        if (reg != 0) chips[chip].registers[reg] = word & 0xFF;  // 0: no-op
      }
    }
  }
  auto& first = chips[0].registers;
  EXPECT_EQ(first[0x0C], 1);   // awake
  EXPECT_EQ(first[0x0A], 8);   // intensity
  EXPECT_EQ(first[0x0B], 7);   // all eight rows scanned
  EXPECT_EQ(first[0x09], 0);   // no decoding
  EXPECT_EQ(first[0x0F], 0);   // no display test
  const int rows[8] = {0x81, 0x66, 0xFE, 0xFE, 0x7E, 0x3C, 0x18, 0x01};
  for (int row = 0; row < 8; ++row) EXPECT_EQ(first[1 + row], rows[row]) << "row " << row;
  auto& second = chips[1].registers;
  EXPECT_EQ(second[0x0C], 0);  // still asleep, as every chip starts
  EXPECT_EQ(second[0x0A], 3);
  EXPECT_EQ(second[1 + 3], 0b11110000);  // 7 with its dot: DP, A, B, C
  EXPECT_EQ(second[1 + 4], 0b00110111);  // H: B, C, E, F, G
}

// A key joins its row to its column: held down here as a row pin held low while column 0 is
// scanned. getKey() gives the key once, on its press; the state follows it through hold and
// release.
TEST(KeypadLibrary, AKeyIsFoundByItsRowAndColumnAndTold) {
  auto board = compiled(R"(#include <Keypad.h>
const byte ROWS = 4, COLS = 4;
char keys[ROWS][COLS] = {{'1','2','3','A'}, {'4','5','6','B'}, {'7','8','9','C'}, {'*','0','#','D'}};
byte rowPins[ROWS] = {9, 8, 7, 6};
byte colPins[COLS] = {5, 4, 3, 2};
Keypad pad(makeKeymap(keys), rowPins, colPins, ROWS, COLS);
void changed(char key) {
  Serial.print(key);
  Serial.print(' ');
  Serial.println(pad.getState());
}
void setup() {
  Serial.begin(115200);
  pad.setHoldTime(300);
  pad.addEventListener(changed);
}
void loop() {
  char key = pad.getKey();
  if (key != NO_KEY) {
    Serial.print("key ");
    Serial.println(key);
  }
}
)");
  ASSERT_TRUE(board);
  Record record;
  runFor(*board, record, 0.2);  // (each run goes on to that many seconds since the start)
  board->setInput(7, false);  // the third row: 7, 8, 9, C; found in the first column
  runFor(*board, record, 0.8);
  board->setInput(7, std::nullopt);
  runFor(*board, record, 1.0);
  std::vector<std::string> lines;
  for (const auto& [ms, line] : record.serial) lines.push_back(line);
  // PRESSED is 1, HOLD 2, RELEASED 3, IDLE 0.
  EXPECT_EQ(lines, (std::vector<std::string>{"7 1", "key 7", "7 2", "7 3", "7 0"}));

  // Each column is pulled low in its turn while the others float.
  const auto lows = [&](int pin) {
    int count = 0;
    for (const auto& [ms, value] : record.levels(pin)) count += value == 0;
    return count;
  };
  for (int column : {5, 4, 3, 2}) EXPECT_GT(lows(column), 5) << "column on pin " << column;
}
