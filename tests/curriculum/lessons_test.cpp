/*
 * Checks the built-in lessons as a board receives them: which ones it is offered and in what
 * order, and how their texts, sketches, Needs lines and circuits come out. The tests ask
 * lessonsForBoard for the Mega and the ESP32, or for a changed copy of a board, and compare the
 * result with literal text. Many checks pick a lesson by its place in the list, so adding or
 * moving a lesson shifts what they look at. The first four places hold the same lessons on both
 * boards, which the comparisons between boards rely on.
 */
#include "curriculum/lessons.h"
#include "curriculum/part_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include <regex>

using namespace wirelet::curriculum;

namespace {

// This and the next helper depend on the order of boards(): the Mega first, the ESP32 second.
const Board& mega() {
  return boards()[0];
}
const Board& esp32() {
  return boards()[1];
}

// A space follows each id, the last one included, which is why the expected strings end in a
// space.
std::string ids(const std::vector<Lesson>& lessons) {
  std::string out;
  for (const auto& l : lessons) out += l.id + " ";
  return out;
}

// The sketch with every comment (from "//" to the end of the line) removed.
std::string withoutComments(const std::string& code) {
  // The newline is not part of the match, so the line structure survives. A "//" inside a string
  // literal would be cut too, in both languages alike.
  return std::regex_replace(code, std::regex("//[^\n]*"), "");
}

}  // namespace

TEST(Lessons, InOrderOnEachBoardAndThoseNeedingPwmLeftOutWithoutIt) {
  EXPECT_EQ(ids(lessonsForBoard(mega())),
            "blink button fade nightlight traffic rgb melody servo_knob dice lcd_hello thermometer "
            "distance_alarm tilt_alarm joystick_servo fan motion_light ");
  // The ESP32 gets the lessons whose parts suit a 3.3 V board.
  EXPECT_EQ(ids(lessonsForBoard(esp32())),
            "blink button fade nightlight traffic rgb melody dice tilt_alarm motion_light ");
  // A copy is changed, so the shared board entry keeps its own features for the other tests.
  Board noPwm = mega();
  noPwm.features = BoardFeatures{.pwm = false};
  const auto withoutPwm = lessonsForBoard(noPwm);
  // Without PWM, fade, rgb and fan drop out, which leaves 13 of the 16, and the rest keep their
  // order.
  EXPECT_EQ(ids(withoutPwm),
            "blink button nightlight traffic melody servo_knob dice lcd_hello thermometer "
            "distance_alarm tilt_alarm joystick_servo motion_light ");
  // Night light has moved up to third place but still calls itself Lesson 4, so the number comes
  // from the full course and not from the place in this board's list.
  EXPECT_TRUE(withoutPwm[2].code.en.starts_with("// Lesson 4: Automatic night light\n"));
  noPwm.features = BoardFeatures{.pwm = true};
  EXPECT_EQ(lessonsForBoard(noPwm).size(), 16u);
  // Features that say nothing about PWM count as having it: a lesson is left out when pwm is set
  // to false, not when it is unset.
  noPwm.features = BoardFeatures{};
  EXPECT_EQ(lessonsForBoard(noPwm).size(), 16u);
}

TEST(Lessons, TextsAreFilledFromTheBoard) {
  const auto m = lessonsForBoard(mega());
  const auto e = lessonsForBoard(esp32());
  // The first row joins the stars of four lessons and so checks their total of ten, not how they
  // are shared out. The other rows pair the boards or the languages, to show that pin labels,
  // board names and supply voltage are filled in both.
  const struct {
    std::string actual, expected;
  } cases[] = {
      {m[0].stars + m[1].stars + m[2].stars + m[3].stars, "★★★★★★★★★★"},
      {m[0].title.zh, "让灯闪烁"},
      {m[0].parts.en, "Needs: Mega2560 + USB cable (that's it)"},
      {e[0].parts.zh, "需要：ESP32 + USB 线（就这些）"},
      {m[1].intro.en,
       "Wire up a real LED and a push button: press to turn the light on, release to turn it off. "
       "Pin 2, Pin 8 and GND are all on the Mega2560 board (see the diagram) — run jumper wires "
       "from there to the breadboard."},
      {e[1].intro.en,
       "Wire up a real LED and a push button: press to turn the light on, release to turn it off. "
       "GPIO 4, GPIO 18 and GND are all on the ESP32 board (see the diagram) — run jumper wires "
       "from there to the breadboard."},
      {e[1].intro.zh,
       "接一颗 LED 和一个按钮：按下灯亮，松开灯灭。GPIO 4、GPIO 18 和 GND 都在 ESP32 "
       "板子上（见上图），用杜邦线从板子上引到面包板。"},
      {m[2].intro.zh, "让 LED 像呼吸一样慢慢变亮再变暗。把 LED 接到 Pin 9 ~（一个 PWM 引脚）。"},
      {m[3].parts.en,
       "Needs: breadboard · photoresistor · 10kΩ resistor · 220Ω resistor · LED · jumper wires "
       "(divider runs off 5V)"},
      {e[3].parts.zh, "需要：面包板 · 光敏电阻 · 10kΩ 电阻 · 220Ω 电阻 · LED · 杜邦线（分压接 3V3）"},
      {m[0].code.en,
       "// Lesson 1: Make the light blink\n"
       "// Arduino Mega 2560 has a built-in LED (Pin 13).\n\n"
       "void setup() {\n  pinMode(LED_BUILTIN, OUTPUT);\n}\n\n"
       "void loop() {\n"
       "  digitalWrite(LED_BUILTIN, HIGH); // light on\n"
       "  delay(1000);                     // wait 1000 ms = 1 second\n"
       "  digitalWrite(LED_BUILTIN, LOW);  // light off\n"
       "  delay(1000);                     // wait 1 second\n"
       "}\n"},
      {m[0].code.zh,
       "// 第 1 课：让灯闪烁\n"
       "// Arduino Mega 2560 上有一颗内置 LED（Pin 13）。\n\n"
       "void setup() {\n  pinMode(LED_BUILTIN, OUTPUT);\n}\n\n"
       "void loop() {\n"
       "  digitalWrite(LED_BUILTIN, HIGH); // 灯亮\n"
       "  delay(1000);                     // 等 1000 毫秒 = 1 秒\n"
       "  digitalWrite(LED_BUILTIN, LOW);  // 灯灭\n"
       "  delay(1000);                     // 等 1 秒\n"
       "}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // Pins in the sketches follow the board.
  EXPECT_NE(m[1].code.en.find("const int buttonPin = 2;   // the push button\n"),
            std::string::npos);
  // The button's pin 2 and the LED's pin 18 have different widths, and the spaces before "//" make
  // up for that; the loop below checks the alignment in general.
  EXPECT_NE(e[1].code.en.find("const int ledPin    = 18;   // the LED\n"), std::string::npos);
  // The Mega's blink sketch uses LED_BUILTIN, while the ESP32's names pin 2 outright.
  EXPECT_NE(e[0].code.en.find("pinMode(2, OUTPUT);"), std::string::npos);
  // The output range is reversed: a reading of 0 gives 255, the brightest LED, and 1023 gives 0.
  EXPECT_NE(m[3].code.en.find("map(light, 0, 1023, 255, 0);   // darker -> brighter LED"),
            std::string::npos);
  // However long the board's pin names, neighbouring lines' comments start in one column.
  for (const auto* lessons : {&m, &e}) {
    for (const auto& lesson : *lessons) {
      for (const std::string* code : {&lesson.code.en, &lesson.code.zh}) {
        std::istringstream lines(*code);
        std::string line;
        // Holds the comment column of the current run of neighbouring lines, and is empty when no
        // run is open.
        std::optional<std::size_t> column;
        while (std::getline(lines, line)) {
          const std::size_t slashes = line.find("//");
          // A comment is trailing when code stands before it. A line holding just a comment,
          // indented or not, has "//" as its first text and does not count.
          const bool trailing = slashes != std::string::npos && slashes > 0 &&
                                line.find_first_not_of(' ') != slashes;
          if (!trailing) {
            // A line without a trailing comment ends the run, so separate blocks of a sketch may
            // align at different columns.
            column.reset();
            continue;
          }
          // The first line of a run has nothing to compare with and just sets the column.
          // Positions are byte offsets of the slashes, so Chinese text after them does not shift
          // the result.
          if (column) {
            EXPECT_EQ(slashes, *column) << lesson.id << ":\n" << *code;
          }
          column = slashes;
        }
      }
    }
  }
  // The ESP32's readings run to 4095, where the Mega's stop at 1023, so the range in the comment
  // must follow the board too.
  EXPECT_NE(e[3].code.zh.find("analogRead(sensorPin);              // 0（暗） .. 4095（亮）"),
            std::string::npos);
  EXPECT_NE(e[3].code.en.find("const int sensorPin = 34;"), std::string::npos);
}

// The Needs line is made from the lesson's circuit: shopping names, counts, a colour only where
// one kind comes in several, the common leg of a display, Chinese dots beside full-width brackets.
TEST(Lessons, NeedsLinesAreMadeFromTheCircuit) {
  // The traffic light shows both rules at once: its three 220Ω resistors are alike and merge into
  // "3 × 220Ω resistor", while its LEDs differ in colour and are listed one by one.
  const auto m = lessonsForBoard(mega());
  const struct {
    const std::string& actual;
    std::string expected;
  } cases[] = {
      {m[4].parts.en, "Needs: breadboard · red LED · yellow LED · green LED · 3 × 220Ω resistor · jumper wires"},
      {m[5].parts.zh, "需要：面包板 · RGB 彩灯（共阴）· 3 × 220Ω 电阻 · 杜邦线"},
      {m[7].parts.zh, "需要：面包板 · 舵机 · 10kΩ 旋钮（电位器）· 杜邦线"},
      {m[8].parts.en,
       "Needs: breadboard · 7-segment digit (common cathode) · 7 × 220Ω resistor · push button · jumper wires"},
      {m[14].parts.en,
       "Needs: breadboard · small DC motor with a fan · NPN transistor · diode · 1kΩ resistor · 10kΩ knob "
       "(potentiometer) · jumper wires"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

  // A child's own circuit: one LED needs no colour; a common-anode digit says so.
  const auto circuit = Circuit::read(Json::parse(R"({"schemaVersion": 1, "parts": [
      {"id": "d1", "kind": "seven_segment", "value": "common anode"},
      {"id": "l1", "kind": "led", "color": "green"}, {"id": "s1", "kind": "ultrasonic"}],
      "nets": []})"));
  // The circuit is read through below, so a failed read has to end the test here.
  ASSERT_TRUE(circuit);
  // The green LED is listed plainly as "LED", since no second colour needs telling apart. The "!"
  // shows that text around {parts} is kept.
  EXPECT_EQ(fillNeeded("{parts}!", *circuit, wirelet::base::Lang::en),
            "7-segment digit (common anode) · LED · HC-SR04 distance sensor!");
  // After the full-width bracket in “数码管（共阳）” the dot follows without a space; between the other
  // names it keeps one on both sides.
  EXPECT_EQ(fillNeeded("{parts} · 杜邦线", *circuit, wirelet::base::Lang::zh),
            "数码管（共阳）· LED · HC-SR04 超声波测距模块 · 杜邦线");
}

TEST(Lessons, ChineseSketchesDifferOnlyInComments) {
  for (const Board& board : boards())
    for (const Lesson& lesson : lessonsForBoard(board)) {
      // Without this check, a Chinese sketch left as a plain copy of the English one would pass
      // the comparison on the next line.
      EXPECT_NE(lesson.code.en, lesson.code.zh) << lesson.id;
      // With the comments gone the two sketches must match to the character, spaces included, so a
      // translation cannot alter what the sketch does.
      EXPECT_EQ(withoutComments(lesson.code.en), withoutComments(lesson.code.zh)) << lesson.id;
      // The heading comment has to be translated as well, for instance to "// 第 1 课".
      EXPECT_EQ(lesson.code.zh.find("// Lesson"), std::string::npos) << lesson.id;
      EXPECT_TRUE(lesson.code.en.ends_with("}\n") && !lesson.code.en.ends_with("\n\n"))
          << lesson.id;
      EXPECT_TRUE(lesson.code.zh.ends_with("}\n") && !lesson.code.zh.ends_with("\n\n"))
          << lesson.id;
      // Every English comment has its Chinese form: no English words remain in comments.
      for (const std::string& line : {lesson.code.zh}) {
        std::smatch m;
        // The search eats its way through this copy, so the lesson's own text stays whole for the
        // messages.
        std::string rest = line;
        while (std::regex_search(rest, m, std::regex("//([^\n]*)"))) {
          // The listed words are common ones in English comments and serve as a sample: a leftover
          // comment that uses none of them would slip through.
          EXPECT_FALSE(
              // "a" alone may name a segment; as an article a word follows it.
              std::regex_search(m[1].str(), std::regex("\\b(the|on|off|wait|light|to)\\b|\\ba [a-z]{2,}")))
              << lesson.id << ": " << m[1];
          // Going on from the text after the match is what ends the loop; searching the same text
          // again would find the same comment without end.
          rest = m.suffix();
        }
      }
    }
}

TEST(Lessons, CircuitModelsAreOneSharedRecordForEveryBoard) {
  const auto a = lessonsForBoard(mega());
  const auto b = lessonsForBoard(esp32());
  const auto again = lessonsForBoard(mega());
  // The loop runs over the Mega's 16 lessons, but the ESP32 has just 10, so b may be indexed only
  // behind the check for the first four.
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A circuit of roles only is one record on both boards; one on pins of its own is the
    // board's own.
    if (i < 4) {
      EXPECT_EQ(a[i].circuitModel.get(), b[i].circuitModel.get()) << a[i].id;
    }
    // The addresses are compared, not the contents: asking again for the same board must hand out
    // the same record and not build an equal one.
    EXPECT_EQ(a[i].circuitModel.get(), again[i].circuitModel.get()) << a[i].id;
    const Json copy = a[i].circuitModel->record();
    EXPECT_EQ(copy, a[i].circuitModel->record());  // an equal copy is still a different record
  }
  // The dump is compared as text, so a change in the order of keys, parts or nets fails as well.
  // Blink needs no wiring, so its record has empty lists and a meta entry.
  EXPECT_EQ(
      a[0].circuitModel->record().dump(),
      R"({"schemaVersion":1,"parts":[],"nets":[],"meta":{"title":"Blink","lessonId":"blink"}})");
  // The pins here are roles such as "PWM" and "GND" and not names such as D9, which is what lets
  // two boards with different pins share one record.
  EXPECT_EQ(
      a[2].circuitModel->record().dump(),
      R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor","value":"220Ω"},)"
      R"({"id":"led1","kind":"led","color":"red"}],"nets":[)"
      R"({"id":"n_pwm","role":"pwm","endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},)"
      R"({"id":"n_r_led","role":"anode","endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
      R"({"id":"n_led_gnd","role":"gnd","endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})");
  EXPECT_EQ(
      a[1].circuitModel->record().dump(),
      R"({"schemaVersion":1,"parts":[{"id":"btn1","kind":"pushbutton"},)"
      R"({"id":"r1","kind":"resistor","value":"220Ω"},{"id":"led1","kind":"led","color":"red"}],"nets":[)"
      R"({"id":"n_din","role":"signal","endpoints":[{"pin":"DIN"},{"part":"btn1","terminal":"a"}]},)"
      R"({"id":"n_btn_gnd","role":"gnd","endpoints":[{"part":"btn1","terminal":"b"},{"pin":"GND"}]},)"
      R"({"id":"n_dout","role":"signal","endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"a"}]},)"
      R"({"id":"n_r_led","role":"anode","endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
      R"({"id":"n_led_gnd","role":"gnd","endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})");
  // The net n_sense has three endpoints, joining the photoresistor, the 10kΩ resistor and the ADC
  // pin: this is the middle of the divider whose voltage the sketch reads.
  EXPECT_EQ(
      a[3].circuitModel->record().dump(),
      R"({"schemaVersion":1,"parts":[{"id":"ldr1","kind":"photoresistor"},)"
      R"({"id":"r1","kind":"resistor","value":"10kΩ"},{"id":"r2","kind":"resistor","value":"220Ω"},)"
      R"({"id":"led1","kind":"led","color":"yellow"}],"nets":[)"
      R"({"id":"n_vcc","role":"vcc","endpoints":[{"pin":"VCC"},{"part":"ldr1","terminal":"a"}]},)"
      R"({"id":"n_sense","role":"sense","endpoints":[{"part":"ldr1","terminal":"b"},{"part":"r1","terminal":"a"},{"pin":"ADC"}]},)"
      R"({"id":"n_r1_gnd","role":"gnd","endpoints":[{"part":"r1","terminal":"b"},{"pin":"GND"}]},)"
      R"({"id":"n_pwm","role":"pwm","endpoints":[{"pin":"PWM"},{"part":"r2","terminal":"a"}]},)"
      R"({"id":"n_r2_led","role":"anode","endpoints":[{"part":"r2","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
      R"({"id":"n_led_gnd","role":"gnd","endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})");
}

TEST(Lessons, JsonFormKeepsTheFieldOrder) {
  const Json lesson = lessonsForBoard(mega())[0].toJson();
  // The keys are gathered in the order the object yields them, so a field that is moved, added or
  // dropped changes this string.
  std::string keys;
  for (const auto& [key, value] : lesson.items()) keys += key + " ";
  EXPECT_EQ(keys, "id stars title intro parts circuit circuitModel code ");
  EXPECT_EQ(lesson["title"].dump(), R"({"en":"Make the light blink","zh":"让灯闪烁"})");
}
