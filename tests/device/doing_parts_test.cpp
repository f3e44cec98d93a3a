// Kit sketches with the real compiler on the simulated Mega, their circuits watched as the page and
// `wirelet simulate` watch them: a servo's angles, a 16×2 display's text, a digit's ten numbers, an
// RGB LED's colour and a motor's speed.
#include <gtest/gtest.h>

#include <map>

#include "curriculum/circuit_life.h"
#include "curriculum/part_watch.h"
#include "curriculum/pinout.h"
#include "support/doing_parts.h"
#include "support/simulated_sketch.h"

using namespace wirelet;
using curriculum::Circuit;
using wirelet::testing::compiled;
using wirelet::testing::Record;

namespace {

// What the circuit's parts show at `ms`, from the pins' changes before it.
struct Looks {
  // Comes from the final pin outputs alone, while the watched looks need the whole run of changes:
  // servo pulses and display commands mean something only in sequence.
  std::map<std::string, curriculum::PartShow> shown;          // by part id
  std::map<std::string, curriculum::WatchedLook> watched;
};

// Replays the record from its start on a fresh watch at each call, so a test may ask about moments
// in any order.
Looks looksAt(const Circuit& c, const Record& record, double ms) {
  const curriculum::Board& mega = *curriculum::findBoard("mega");
  curriculum::PartWatch watch(c, mega);
  curriculum::PinOutputs outputs;
  for (const device::PinChange& change : record.pins) {
    // Stopping at the first later change relies on the record being in time order. A change
    // exactly at ms still counts.
    if (change.ms > ms) break;
    watch.change(change.ms, change.pin, change.level);
    // Changes carry pin numbers but outputs is keyed by the circuit's pin names, hence the match.
    // A duty of 128 becomes about 0.5; without a duty the level counts, and a pin with no level
    // counts as 0.
    for (const std::string& name : c.signalPins())
      if (curriculum::virtualPinOf(name, mega) == change.pin)
        outputs[name] = change.duty ? *change.duty / 255.0 : change.level.value_or(0);
  }
  watch.at(ms);
  Looks looks;
  for (const curriculum::PartShow& show : curriculum::showParts(c, outputs)) looks.shown[c.id(show.part)] = show;
  for (const auto& [part, look] : watch.looks()) looks.watched[c.id(part)] = look;
  return looks;
}

// A sketch that does not build gives an empty record, so the failure shows in the expectations of
// the test that asked.
Record ran(const std::string& sketch, double seconds) {
  Record record;
  auto board = compiled(sketch);
  if (board) wirelet::testing::runFor(*board, record, seconds);
  return record;
}

}  // namespace

TEST(DoingParts, AServoTurnsToTheAngleWritten) {
  const Circuit c = *Circuit::read(wirelet::testing::displayAndServo());
  const Record record = ran(R"(
#include <Servo.h>
Servo s;
void setup() { s.attach(9); }
void loop() { s.write(0); delay(100); s.write(90); delay(100); s.write(180); delay(100); }
)", 0.32);
  const double expected[] = {0, 90, 180};
  for (int k = 0; k < 3; ++k) {
    // Samples at 90, 190 and 290 ms fall late in each 100 ms step, so the servo's roughly 20 ms
    // frames have carried the new angle. A missing s1 gives an empty look, which the next line
    // catches.
    const auto angle = looksAt(c, record, 90 + 100 * k).watched["s1"].angle;
    ASSERT_TRUE(angle.has_value()) << k;
    EXPECT_NEAR(*angle, expected[k], 2) << k;
  }
}

TEST(DoingParts, TheDisplayShowsWhatTheSketchPrints) {
  const Circuit c = *Circuit::read(wirelet::testing::displayAndServo());
  // Passes start near 60, 160, 260, 360 and 460 ms and print 0 to 4. As n++ prints before it
  // counts, n is 4 once the 3 is out, so the scroll comes near 360 ms and noDisplay near 460 ms.
  const Record record = ran(R"(
#include <LiquidCrystal.h>
LiquidCrystal lcd(12, 11, 5, 4, 3, 2);
byte heart[8] = {0, 10, 31, 31, 14, 4, 0, 0};
int n = 0;
void setup() {
  lcd.createChar(0, heart);
  lcd.begin(16, 2);
  lcd.print("Hello, world!");
}
void loop() {
  lcd.setCursor(0, 1);
  lcd.print(n++);
  lcd.write(byte(0));
  if (n == 4) lcd.scrollDisplayLeft();
  if (n == 5) lcd.noDisplay();
  delay(100);
}
)", 0.5);
  const auto at = [&](double ms) { return looksAt(c, record, ms).watched["lcd1"]; };
  const curriculum::WatchedLook counting = at(300);  // begin() takes some 60 ms
  EXPECT_TRUE(counting.on);
  EXPECT_TRUE(counting.contrast);
  EXPECT_EQ(counting.text[0], "Hello, world!   ");
  // Character code 0 is the heart. It is joined on as a char because a C string would end at the
  // zero byte; 1 + 1 + 14 fills the 16 columns.
  EXPECT_EQ(counting.text[1], std::string("2") + '\0' + std::string(14, ' '));
  EXPECT_EQ(std::vector<int>(counting.glyphs.begin(), counting.glyphs.begin() + 8),
            (std::vector<int>{0, 10, 31, 31, 14, 4, 0, 0}));
  const curriculum::WatchedLook scrolled = at(400);
  EXPECT_EQ(scrolled.text[0], "ello, world!    ");
  EXPECT_FALSE(at(495).on);
}

TEST(DoingParts, TheDigitCountsAndTheLampAndFanFollowTheirDuty) {
  const Circuit c = *Circuit::read(wirelet::testing::lampFanAndDigit());
  const Record record = ran(R"(
const byte digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
void show(int d) { for (int s = 0; s < 7; s++) digitalWrite(22 + s, (digits[d] >> s) & 1); }
void setup() {
  for (int p = 22; p <= 28; p++) pinMode(p, OUTPUT);
  analogWrite(44, 255); analogWrite(45, 128); analogWrite(46, 0);
  analogWrite(9, 64);
}
int d = 0;
void loop() { show(d); d = (d + 1) % 10; delay(100); }
)", 1.0);
  // Bit 0 drives segment a and bit 6 segment g: the 2 is 0x5B, with bits 0, 1, 3, 4 and 6 set,
  // giving "abdeg".
  const char* const numbers[] = {"abcdef", "bc",      "abdeg", "abcdg",   "bcfg",
                                 "acdfg",  "acdefg",  "abc",   "abcdefg", "abcdfg"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(looksAt(c, record, 50 + 100 * k).shown["dig"].segments, numbers[k]) << k;
  Looks looks = looksAt(c, record, 500);
  EXPECT_NEAR(looks.shown["rgb1"].rgb[0], 1.0, 0.01);
  // 128 / 255 is 0.502 and the fan's 64 / 255 is 0.251, hence the tolerance.
  EXPECT_NEAR(looks.shown["rgb1"].rgb[1], 0.5, 0.01);
  EXPECT_NEAR(looks.shown["rgb1"].rgb[2], 0.0, 0.01);
  EXPECT_NEAR(looks.shown["m1"].speed, 0.25, 0.01);
}

// An 8×8 matrix on a MAX7219 module shows the rows the sketch sends, asleep until it is woken and
// dark again while it sleeps; the display test lights every dot.
TEST(DoingParts, TheMatrixShowsTheHeartTheSketchSends) {
  const Circuit c = *Circuit::read(wirelet::testing::ledMatrix());
  const Record record = ran(R"(
#include <LedControl.h>
LedControl lc(12, 11, 10, 1);
const byte heart[8] = {B00000000, B01100110, B11111111, B11111111, B01111110, B00111100, B00011000, B00000000};
void setup() {
  for (int row = 0; row < 8; row++) lc.setRow(0, row, heart[row]);
  delay(100);
  lc.shutdown(0, false);
  lc.setIntensity(0, 5);
  delay(100);
  lc.shutdown(0, true);
  delay(100);
  lc.shutdown(0, false);
}
void loop() {}
)", 0.4);
  const std::array<std::string, 8> heart{"00000000", "01100110", "11111111", "11111111",
                                         "01111110", "00111100", "00011000", "00000000"};
  const std::array<std::string, 8> dark{"00000000", "00000000", "00000000", "00000000",
                                        "00000000", "00000000", "00000000", "00000000"};
  // The sketch wakes the chip near 100 ms, puts it to sleep near 200 and wakes it near 300; each
  // moment lies midway. The rows are sent once, before the first wake, so the heart at 350 ms
  // shows that sleep keeps them, as it keeps the intensity of 5.
  const struct {
    double ms;
    std::array<std::string, 8> rows;
    int intensity;
  } moments[] = {{50, dark, 0}, {150, heart, 5}, {250, dark, 5}, {350, heart, 5}};
  for (const auto& moment : moments) {
    const Looks looks = looksAt(c, record, moment.ms);
    // Stops here if the matrix is missing, because at() below would throw.
    ASSERT_TRUE(looks.watched.contains("m1"));
    EXPECT_EQ(curriculum::matrixRows(looks.watched.at("m1")), moment.rows) << moment.ms << " ms";
    EXPECT_EQ(looks.watched.at("m1").intensity, moment.intensity) << moment.ms << " ms";
  }
  curriculum::WatchedLook test;
  test.on = test.test = true;
  EXPECT_EQ(curriculum::matrixRows(test)[3], "11111111");
}
