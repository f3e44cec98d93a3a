// Each lesson's goal judged on the virtual board with the real compiler: its reference solution
// meets it, and sketches with the usual mistakes do not.
#include <gtest/gtest.h>

#include <sstream>

#include "app/lessons_cli.h"
#include "curriculum/lessons.h"
#include "support/simulated_sketch.h"

using namespace wirelet;

namespace {

// The list is static, so the reference returned stays valid for the whole run and the lessons are
// read once. They are the Mega's; an unknown id throws, which fails the calling test instead of
// handing back a wrong lesson.
const curriculum::Lesson& lesson(const std::string& id) {
  static const auto lessons = curriculum::lessonsForBoard(curriculum::boardById("mega"));
  for (const curriculum::Lesson& l : lessons)
    if (l.id == id) return l;
  throw std::runtime_error("no lesson " + id);
}

}  // namespace

// On every board with a virtual board: the Uno gets the Mega's lessons on the header they share,
// built for the Uno and run on its own chip.
TEST(LessonGoals, EveryReferenceSolutionMeetsItsGoal) {
  for (const curriculum::Board& board : curriculum::boards()) {
    if (!curriculum::hasVirtualBoard(board)) continue;
    const auto lessons = curriculum::lessonsForBoard(board);
    // Without a minimum, an empty list would skip the loop below and pass with nothing judged.
    EXPECT_GE(lessons.size(), 16u) << board.id;
    for (const curriculum::Lesson& l : lessons) {
      ASSERT_FALSE(l.check.is_null()) << l.id << " has no check";
      // The result has two layers: an error means the sketch could not be judged at all, for
      // example because it did not build, while met and why are the judgement itself. The first
      // must be ruled out before the second is read.
      const auto verdict = app::checkLesson(l, l.solution, wirelet::testing::setup(), board);
      ASSERT_TRUE(verdict) << board.id << " " << l.id << ": " << verdict.error();
      EXPECT_TRUE(verdict->met) << board.id << " " << l.id << ": " << verdict->why;
    }
  }
}

TEST(LessonGoals, SketchesWithTheUsualMistakesDoNotMeetThem) {
  // Each sketch builds and runs but misses its goal in one typical way. The whole reason is
  // compared, so a sketch that fails for some other cause, or in another time window, does not
  // pass as the expected mistake.
  const struct {
    const char* lesson;
    const char* what;
    // The reasons follow from the code. In the traffic sketch pin 12 goes high after the first
    // delay(1000) while pin 10 is still on, so both lights are lit at 1000 ms. The raw thermometer
    // reading of 153 stands for 153 * 5 / 1024 = 0.747 V, or 24.7 degrees, yet the display shows
    // 153. In the first fan sketch the 8-bit PWM register keeps only the low byte, so a reading of
    // 512 would give a duty of 0.
    const char* code;
    const char* why;  // what the verdict says
  } cases[] = {
      {"blink", "a light that only comes on",
       "void setup() { pinMode(13, OUTPUT); digitalWrite(13, HIGH); }\nvoid loop() {}\n",
       "pin 13 went on or off 1 times, not 4"},
      {"button", "a light on the wrong pin",
       "void setup() { pinMode(2, INPUT_PULLUP); pinMode(7, OUTPUT); }\n"
       "void loop() { digitalWrite(7, digitalRead(2) == LOW); }\n",
       "led1 was not lit all through 1100–1900 ms"},
      {"button", "the press read the wrong way round",
       "void setup() { pinMode(2, INPUT_PULLUP); pinMode(8, OUTPUT); }\n"
       "void loop() { digitalWrite(8, digitalRead(2)); }\n",
       "led1 was not dark all through 200–900 ms"},
      {"fade", "on and off instead of a fade",
       "void setup() { pinMode(9, OUTPUT); }\n"
       "void loop() { digitalWrite(9, HIGH); delay(500); digitalWrite(9, LOW); delay(500); }\n",
       "led1 was never glowing part-way"},
      {"nightlight", "brighter in the light",
       "void setup() { pinMode(9, OUTPUT); }\n"
       "void loop() { analogWrite(9, map(analogRead(A0), 0, 1023, 0, 255)); delay(20); }\n",
       "led1 was not lit all through 500–1400 ms"},
      {"traffic", "two lights lit together",
       "void setup() { pinMode(10, OUTPUT); pinMode(11, OUTPUT); pinMode(12, OUTPUT); }\n"
       "void loop() { digitalWrite(10, HIGH); delay(1000); digitalWrite(12, HIGH); delay(1000);\n"
       "  digitalWrite(10, LOW); digitalWrite(12, LOW); digitalWrite(11, HIGH); delay(500);\n"
       "  digitalWrite(11, LOW); }\n",
       "red1 and green1 were lit together at 1000 ms"},
      {"melody", "one note over and over",
       "void setup() { for (int i = 0; i < 5; i++) { tone(8, 440, 200); delay(300); } }\nvoid "
       "loop() {}\n",
       "pz1 played 1 different notes, not 4"},
      {"servo_knob", "a servo that never moves",
       "#include <Servo.h>\nServo s;\nvoid setup() { s.attach(9); s.write(90); }\nvoid loop() {}\n",
       "servo1 was not below 20° all through 800–1400 ms"},
      {"lcd_hello", "the display's wires in the wrong order",
       "#include <LiquidCrystal.h>\nLiquidCrystal lcd(11, 12, 5, 4, 3, 2);\n"
       "void setup() { lcd.begin(16, 2); lcd.print(\"Hello\"); }\n"
       "void loop() { lcd.setCursor(0, 1); lcd.print(millis() / 1000); delay(200); }\n",
       "lcd1 never showed “Hello”"},
      {"blink", "a board resetting over and over: lit but for dips too short to see",
       "#include <avr/wdt.h>\n"
       "void setup() { pinMode(13, OUTPUT); digitalWrite(13, HIGH); wdt_enable(WDTO_15MS); }\n"
       "void loop() {}\n",
       "pin 13 went on or off 1 times, not 4"},
      {"thermometer", "the raw reading instead of degrees",
       "#include <LiquidCrystal.h>\nLiquidCrystal lcd(12, 11, 5, 4, 3, 2);\n"
       "void setup() { lcd.begin(16, 2); }\n"
       "void loop() { lcd.setCursor(0, 0); lcd.print(analogRead(A0)); delay(200); }\n",
       "lcd1 never showed “25 (give or take 1)”; it showed “153”"},
      {"fan", "the knob's 0–1023 written straight to the 0–255 fan",
       "void setup() { pinMode(9, OUTPUT); }\n"
       "void loop() { analogWrite(9, analogRead(A0)); delay(20); }\n",
       "m1 was not between 0.3 and 0.7 all through 1700–2400 ms"},
      {"fan", "the knob turned the wrong way",
       "void setup() { pinMode(9, OUTPUT); }\n"
       "void loop() { analogWrite(9, map(analogRead(A0), 0, 1023, 255, 0)); delay(20); }\n",
       "m1 was not below 0.1 all through 500–1400 ms"},
  };
  for (const auto& c : cases) {
    const auto verdict = app::checkLesson(lesson(c.lesson), c.code, wirelet::testing::setup());
    // A sketch that cannot be judged must not count as one that misses its goal, and without a
    // verdict there is no met to read.
    ASSERT_TRUE(verdict) << c.what << ": " << verdict.error();
    EXPECT_FALSE(verdict->met) << c.what;
    // The wording is part of what is tested: changing a message, a part's name or a check's time
    // window means changing the case with it.
    EXPECT_EQ(verdict->why, c.why) << c.what;
  }
}

// What a child could write from the lesson's own words meets its goal, not only our solution.
TEST(LessonGoals, SketchesTheLessonsOwnWordsLeadToMeetThem) {
  // These mark how much freedom the checks leave. A reading of 153 gives (0.747 - 0.5) * 100 =
  // 24.71, printed with decimals in one sketch and cut to 24 in the other; 24 is the lowest whole
  // number that "25 (give or take 1)" accepts. For the fan, 1023 / 4 is 255 and 512 / 4 is 128, so
  // the knob's range fits the PWM range.
  const struct {
    const char* lesson;
    const char* what;
    const char* code;
  } cases[] = {
      {"thermometer", "the starter's formula printed as a float (24.71 at 25 °C)",
       "#include <LiquidCrystal.h>\nLiquidCrystal lcd(12, 11, 5, 4, 3, 2);\n"
       "void setup() { lcd.begin(16, 2); }\n"
       "void loop() { float volts = analogRead(A0) * 5.0 / 1024; lcd.setCursor(0, 0);\n"
       "  lcd.print((volts - 0.5) * 100); lcd.print(\" C\"); delay(500); }\n"},
      {"thermometer", "degrees cut to a whole number (24)",
       "#include <LiquidCrystal.h>\nLiquidCrystal lcd(12, 11, 5, 4, 3, 2);\n"
       "void setup() { lcd.begin(16, 2); }\n"
       "void loop() { int c = (analogRead(A0) * 5.0 / 1024 - 0.5) * 100; lcd.setCursor(0, 0);\n"
       "  lcd.print(c); delay(500); }\n"},
      {"fan", "the knob's reading divided by 4",
       "void setup() { pinMode(9, OUTPUT); }\n"
       "void loop() { analogWrite(9, analogRead(A0) / 4); delay(20); }\n"},
  };
  for (const auto& c : cases) {
    const auto verdict = app::checkLesson(lesson(c.lesson), c.code, wirelet::testing::setup());
    ASSERT_TRUE(verdict) << c.what << ": " << verdict.error();
    // The reason is printed on failure, as it tells which part of the goal was too strict for a
    // fair answer.
    EXPECT_TRUE(verdict->met) << c.what << ": " << verdict->why;
  }
}

// After a run on the virtual board the window judges the sketch it already built.
TEST(LessonGoals, ABuiltSketchIsJudgedAsItsCodeIs) {
  const curriculum::Lesson& traffic = lesson("traffic");
  // One sketch must pass and the other fall short, so a judge that gave the same answer to both
  // would be caught. Both have to build.
  for (const auto& [code, met] :
       {std::pair{traffic.solution, true}, std::pair{traffic.code.en, false}}) {
    const auto built =
        host::compile_for_simulation(code, "arduino:avr:mega", wirelet::testing::setup());
    ASSERT_TRUE(built) << built.error();
    // This path takes the ELF file, board id, circuit record and check separately instead of a
    // lesson and its source. The verdict has to be the same as for the source, so the circuit and
    // the check come from the same lesson.
    const auto verdict =
        app::checkBuiltSketch(built->elf.string(), "mega", traffic.circuitModel->record(), traffic.check);
    ASSERT_TRUE(verdict) << verdict.error();
    EXPECT_EQ(verdict->met, met) << verdict->why;
  }
}

// The command line: met, not met, and what cannot be checked.
TEST(LessonGoals, TheCommandSaysWhetherTheGoalIsMet) {
  // Runs the command in memory: the sketch arrives on the input stream, and the exit code, output
  // and error text come back together. Arguments that cannot be read end with 2 before anything
  // runs, the same code as a sketch that cannot be judged.
  const auto run = [](std::vector<std::string> words, const std::string& code) {
    std::istringstream in(code);
    std::ostringstream out, err;
    const auto args = app::readLessonCheckArgs(words);
    if (!args) return std::tuple{2, std::string(), args.error()};
    const int rc = app::runLessonCheck(*args, in, out, err, wirelet::testing::setup());
    return std::tuple{rc, out.str(), err.str()};
  };
  const auto [met, said, _] = run({"blink"}, lesson("blink").solution);
  EXPECT_EQ(met, 0);
  // Compared to the last character, newline included, since other programs may read this line as
  // JSON.
  EXPECT_EQ(said, "{\"met\":true,\"why\":\"pin 13 blinking\"}\n");
  const auto [notMet, notSaid, __] =
      run({"blink", "--board", "mega"}, "void setup() {}\nvoid loop() {}\n");
  // 1 means judged and not met, which a caller can tell apart from the 2 of a check that could not
  // be made.
  EXPECT_EQ(notMet, 1);
  EXPECT_EQ(notSaid, "{\"met\":false,\"why\":\"pin 13 went on or off 0 times, not 4\"}\n");
  // The same solution is built for and run on the Uno here, with the same verdict text as on the
  // Mega.
  const auto [onUno, unoSaid, unoErr] = run({"blink", "--board", "uno"}, lesson("blink").solution);
  EXPECT_EQ(onUno, 0) << unoErr;
  EXPECT_EQ(unoSaid, "{\"met\":true,\"why\":\"pin 13 blinking\"}\n");
  // Four ways to get no verdict: a board without a virtual one, an unknown lesson, a sketch that
  // does not compile, and no lesson id. Only the third needs code, as the others are refused
  // whatever the sketch says.
  const struct {
    std::vector<std::string> words;
    std::string code;
    std::string err;
  } refused[] = {
      {{"blink", "--board", "esp32"}, "", "has no virtual board"},
      {{"nosuch"}, "", "no lesson nosuch on the Arduino Mega 2560 (lessons: blink, button"},
      {{"blink"}, "void setup() { oops }\nvoid loop() {}\n", "error"},
      {{}, "", "lessons check needs a lesson id"},
  };
  for (const auto& r : refused) {
    const auto [rc, out, err] = run(r.words, r.code);
    EXPECT_EQ(rc, 2) << r.err;
    // Only a part of the message is looked for, because the compiler's own words and the full list
    // of lessons may change.
    EXPECT_NE(err.find(r.err), std::string::npos) << err;
    // Nothing goes to the output on a refusal, so a reader of the JSON never takes an error for a
    // verdict.
    EXPECT_EQ(out, "");
  }
}
