/*
 * Checks what the circuit validator accepts, refuses and warns about, by exact message text and
 * order. Most tests feed JSON circuits, written inline or built by manyParts and wideNets, to
 * validateCircuit and compare the lists in its result. One group covers the shape and meaning of a
 * circuit, another the size limits, where a single message replaces the detailed ones when a whole
 * circuit is too big. The rest pin down how ids compare, the JSON form of a result, the lessons'
 * own circuits, and the tables of part terminals and pin labels.
 */
#include "curriculum/circuit.h"

#include <gtest/gtest.h>

#include "curriculum/lessons.h"
#include "support/circuit_json.h"

using namespace wirelet::curriculum;
using Strings = std::vector<std::string>;

namespace {

using wirelet::testing::circuit;

// r1 comes before led1 in the list, but the net rows below refer to them by id, so the order
// matters only for messages about parts.
const std::string kLedAndResistor =
    R"([{"id":"r1","kind":"resistor","value":"220Ω"},{"id":"led1","kind":"led"}])";

}  // namespace

// What every unknown pin's message goes on to say.
const std::string kPinHelp =
    " (use a role — LED, DOUT, DIN, PWM, ADC, VCC, GND — or a pin of the board by its name, such as "
    "D7, A3, 5V on the Mega or GPIO21, 3V3 on the ESP32)";

// Each row gives the full expected lists, so an extra message fails just as a missing one does.
// Problems with parts come first, then those with nets, each in the order of the input. A wrong
// version or a missing list ends the check early: the row with version "1" also has a bad part and
// bad nets, yet expects one error.
TEST(Validation, ReportsEveryProblemInPartThenNetOrder) {
  const struct {
    const char* what;
    Json circuit;
    // Compared in order and in full; an empty list also means that the result must be ok. In the
    // messages an absent field reads as undefined and an explicit null as null, and the two must
    // stay distinct.
    Strings errors;
    // Warnings are collected even when there are errors: the row with missing ids expects five
    // errors and still one warning, about the LED that has no id.
    Strings warnings;
  } cases[] = {
      {"empty circuit", circuit("[]", "[]"), {}, {}},
      {"no circuit at all", Json(), {"bad schemaVersion"}, {}},
      {"not an object", Json::parse("[1]"), {"bad schemaVersion"}, {}},
      {"version as text stops everything",
       Json::parse(R"({"schemaVersion":"1","parts":[{"kind":"x"}],"nets":7})"),
       {"bad schemaVersion"},
       {}},
      {"version 2",
       Json::parse(R"({"schemaVersion":2,"parts":[],"nets":[]})"),
       {"bad schemaVersion"},
       {}},
      {"version 1.0 is the number 1",
       Json::parse(R"({"schemaVersion":1.0,"parts":[],"nets":[]})"),
       {},
       {}},
      {"nets missing",
       Json::parse(R"({"schemaVersion":1,"parts":[{"kind":"x"}]})"),
       {"parts[] and nets[] required"},
       {}},
      {"parts not a list",
       Json::parse(R"({"schemaVersion":1,"parts":{},"nets":[]})"),
       {"parts[] and nets[] required"},
       {}},
      {"single endpoint names the net; its bad pin is not examined",
       circuit("[]", R"([{"id":"n1","endpoints":[{"pin":"D99"}]},{"endpoints":[]},{"id":null},
                        {"id":"n4","endpoints":"x"}])"),
       {"net n1 needs ≥2 endpoints", "net ? needs ≥2 endpoints", "net ? needs ≥2 endpoints",
        "net n4 needs ≥2 endpoints"},
       {}},
      {"endpoint forms",
       circuit(kLedAndResistor,
               R"([{"endpoints":[{"pin":"DOUT","part":"r1","terminal":"a"},{"terminal":"a"},
                                 {"part":"r1"},{"part":"led1","terminal":null},
                                 {"pin":"D99"},{"pin":null},{"part":"nope","terminal":"a"},
                                 {"part":"r1","terminal":"anode"}]}])"),
       {"endpoint must be exactly one of {pin} or {part,terminal}",
        "endpoint must be exactly one of {pin} or {part,terminal}",
        "part r1 (resistor) has no terminal \"undefined\"",
        "part led1 (led) has no terminal \"null\"", "unknown board pin: D99" + kPinHelp,
        "unknown board pin: null" + kPinHelp, "endpoint refers to missing part: nope",
        "part r1 (resistor) has no terminal \"anode\""},
       {}},
      {"ids: missing, empty, null, duplicate (endpoints check against the first)",
       circuit(R"([{"kind":"led"},{"id":"","kind":"resistor"},{"id":null,"kind":"npn"},
                  {"id":"x","kind":"resistor"},{"id":"x","kind":"led"}])",
               R"([{"endpoints":[{"part":"x","terminal":"a"},{"part":"x","terminal":"anode"}]}])"),
       {"a part is missing id", "a part is missing id", "a part is missing id",
        "duplicate part id: x", "part x (resistor) has no terminal \"anode\""},
       {"LED undefined may need a series resistor"}},
      {"unknown kinds are recorded once, not again for each terminal",
       circuit(R"([{"id":"m1","kind":"stepper"},{"id":"q1"},{"id":"z","kind":7}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"m1","terminal":"a"}]}])"),
       {"unknown part kind: stepper (m1)", "unknown part kind: undefined (q1)",
        "unknown part kind: 7 (z)"},
       {}},
      {"errors accumulate: missing id, unknown kind, bad pin",
       circuit(R"([{"kind":"led"},{"id":"b1","kind":"widget"}])",
               R"([{"endpoints":[{"pin":"GND"},{"pin":"13"}]}])"),
       {"a part is missing id", "unknown part kind: widget (b1)", "unknown board pin: 13" + kPinHelp},
       {"LED undefined may need a series resistor"}},
      {"LED straight between DOUT and GND: valid with a warning",
       circuit(R"([{"id":"led1","kind":"led"}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"led1","terminal":"anode"}]},
                  {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}])"),
       {},
       {"LED led1 may need a series resistor"}},
      {"a resistor on the LED's ground side removes the warning",
       circuit(kLedAndResistor,
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"led1","terminal":"anode"}]},
                  {"endpoints":[{"part":"led1","terminal":"cathode"},{"part":"r1","terminal":"b"}]},
                  {"endpoints":[{"part":"r1","terminal":"a"},{"pin":"GND"}]}])"),
       {},
       {}},
      {"nothing else is checked: roles, values, colours, repeated net ids, untouched parts",
       circuit(
           R"([{"id":"r1","kind":"resistor","value":5,"color":"plaid"},{"id":"c1","kind":"capacitor"}])",
           R"([{"id":"n","role":"banana","endpoints":[{"pin":"VCC"},{"part":"r1","terminal":"a"}]},
                  {"id":"n","endpoints":[{"pin":"VCC"},{"pin":"VCC"}]}])"),
       {},
       {}},
      {"entries that are not objects",
       circuit(R"([3,{"id":"r1","kind":"resistor"}])",
               R"([null,{"endpoints":[{"pin":"VCC"},"r1"]}])"),
       {"parts[0] must be an object", "nets[0] must be an object",
        "nets[1].endpoints[1] must be an object"},
       {}},
  };
  for (const auto& c : cases) {
    const ValidationResult result = validateCircuit(c.circuit);
    // ok depends on the errors alone. The LED placed straight between DOUT and GND has a warning
    // but no error, so its circuit still counts as valid.
    EXPECT_EQ(result.ok, c.errors.empty()) << c.what;
    EXPECT_EQ(result.errors, c.errors) << c.what;
    EXPECT_EQ(result.warnings, c.warnings) << c.what;
  }
}

// `count` resistors r0, r1, … and `nets` nets joining each to GND (the nets name r0 again and
// again once the parts run out).
Json manyParts(std::size_t count, std::size_t nets) {
  // Both arrays are present from the start, because a circuit without parts or nets is refused for
  // that reason. With manyParts(1, 0) the nets array stays empty but is still there.
  Json circuit = Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})");
  for (std::size_t i = 0; i < count; ++i)
    circuit["parts"].push_back({{"id", "r" + std::to_string(i)}, {"kind", "resistor"}});
  // Each net gets two endpoints, the minimum the validator takes. The remainder picks the part:
  // with 3 parts, net 64 names r1, since 64 % 3 is 1. With no parts the remainder would divide by
  // zero, so r0 is named instead, although no such part exists.
  for (std::size_t i = 0; i < nets; ++i)
    circuit["nets"].push_back(
        {{"id", "n" + std::to_string(i)},
         {"endpoints", Json::array({{{"part", "r" + std::to_string(count ? i % count : 0)},
                                     {"terminal", "a"}},
                                    {{"pin", "GND"}}})}});
  return circuit;
}

// `nets` nets of `endpoints` endpoints each (GND repeated: what counts is the size).
Json wideNets(std::size_t nets, std::size_t endpoints) {
  // One part and no nets, so neither the part limit nor, up to 64 nets, the net limit can answer
  // before the endpoint limits do.
  Json circuit = manyParts(1, 0);
  for (std::size_t i = 0; i < nets; ++i) {
    // Built afresh for each net, so the nets do not add to each other's endpoints. wideNets(10,
    // 30) therefore holds 10 times 30, or 300, endpoints: over the total of 256, though no net
    // passes its own limit of 48.
    Json list = Json::array();
    for (std::size_t j = 0; j < endpoints; ++j) list.push_back({{"pin", "GND"}});
    circuit["nets"].push_back({{"id", "n" + std::to_string(i)}, {"endpoints", list}});
  }
  // wideNets(5, 48), used at the end of the next test, sits exactly on the limit for one net and
  // gives 240 endpoints in all, still under 256, so no size message may appear.
  return circuit;
}

// Rows sit on a limit or just past it, so a comparison that is off by one shows up: 24 parts and
// 64 nets pass, 25 parts or 65 nets do not. An oversized circuit gives one message and nothing
// more, while a text that is too long is reported next to the other errors.
TEST(Validation, RefusesWhatNoChildCouldBuild) {
  // The parentheses matter: with braces, std::string would take 64 and 'x' as two characters
  // instead of a count and a fill.
  const std::string long64(64, 'x'), long65(65, 'x');
  // Each of these characters takes three bytes in UTF-8, so the text has 64 characters but 192
  // bytes. It must pass, which shows that the limit counts characters and not bytes.
  const std::string chinese64 = [] {
    std::string text;
    for (int i = 0; i < 64; ++i) text += "电";
    return text;
  }();
  const struct {
    const char* what;
    Json circuit;
    // The row of 64 nets with 2,000 endpoints each breaks the limit for one net, the total of 256
    // and the JSON size all at once, yet expects only the first of these. The order of the size
    // checks is thus part of what is tested.
    Strings errors;
  } cases[] = {
      {"24 parts and 64 nets are allowed", manyParts(24, 64), {}},
      {"25 parts",
       manyParts(25, 1),
       {"too big: 25 parts and 1 nets (at most 24 parts and 64 nets) — a child builds a few parts "
        "at a time: make it smaller"}},
      {"1,000 parts",
       manyParts(1000, 1000),
       {"too big: 1000 parts and 1000 nets (at most 24 parts and 64 nets) — a child builds a few "
        "parts at a time: make it smaller"}},
      {"65 nets",
       manyParts(3, 65),
       {"too big: 3 parts and 65 nets (at most 24 parts and 64 nets) — a child builds a few parts "
        "at a time: make it smaller"}},
      {"64 characters, Chinese ones too, are allowed",
       circuit(R"([{"id":")" + long64 + R"(","kind":"resistor","value":")" + chinese64 +
                   R"("}])",
               "[]"),
       {}},
      {"65 characters in an id, a value, a colour, a net id; the kind is named cut",
       circuit(R"([{"id":")" + long65 + R"(","kind":"resistor","value":")" + long65 +
                   R"("},{"id":"l","kind":")" + long65 + R"(","color":")" + long65 + R"("}])",
               R"([{"id":")" + long65 + R"(","endpoints":[{"pin":"GND"},{"pin":"VCC"}]}])"),
       {"part id \"" + long64 + "…\" is longer than 64 characters: use a short one",
        "part value \"" + long64 + "…\" is longer than 64 characters: use a short one",
        "part kind \"" + long64 + "…\" is longer than 64 characters: use a short one",
        "part color \"" + long64 + "…\" is longer than 64 characters: use a short one",
        "unknown part kind: " + long64 + "… (l)",
        "net id \"" + long64 + "…\" is longer than 64 characters: use a short one"}},
      {"a net of 2,000 endpoints",
       wideNets(64, 2000),
       {"too big: a net joins 2000 endpoints (at most 48) — split it or make the circuit smaller"}},
      {"300 endpoints in all",
       wideNets(10, 30),
       {"too big: 300 endpoints (at most 256) — make the circuit smaller"}},
      {"a part that carries 100 KB",
       [] {
         Json big = manyParts(2, 1);
         // An extra field on a part is otherwise ignored, so this circuit stays within the limits
         // on parts, nets and endpoints, and only its length as JSON can be refused. The text
         // alone is 102,400 bytes, which the message gives as 100 KB.
         big["parts"][0]["notes"] = std::string(100 * 1024, 'n');
         return big;
       }(),
       {"too big: the circuit is 100 KB as JSON (at most 64 KB) — leave out what the drawing does "
        "not need"}},
  };
  for (const auto& c : cases) {
    const ValidationResult result = validateCircuit(c.circuit);
    // Compares the errors only; warnings are left out because these rows are about limits.
    EXPECT_EQ(result.errors, c.errors) << c.what;
  }
  // At the caps the circuit is looked at like any other.
  for (const std::string& error : validateCircuit(wideNets(5, 48)).errors)
    EXPECT_FALSE(error.starts_with("too big")) << error;
}

// The endpoint's 1.0 must find the first part, whose id is 1: that is a resistor and has a
// terminal a. If it found the LED instead, a second error about the terminal would appear. The
// text id "1" finds the last LED, which has an anode.
TEST(Validation, IdsMatchAsJsonValuesDo) {
  // 1 and 1.0 are one id; "1" is another.
  const ValidationResult result = validateCircuit(
      circuit(R"([{"id":1,"kind":"resistor"},{"id":1.0,"kind":"led"},{"id":"1","kind":"led"}])",
              R"([{"endpoints":[{"part":1.0,"terminal":"a"},{"part":"1","terminal":"anode"}]}])"));
  // One error only: the text id must not count as a second duplicate of the number.
  EXPECT_EQ(result.errors, (Strings{"duplicate part id: 1"}));
  EXPECT_TRUE(result.warnings.empty());
}

// The dumped text is compared, so the order of the keys counts too: ok, then errors if there are
// any, then warnings. The warnings key stays even when its list is empty.
TEST(Validation, ResultJsonNamesErrorsOnlyWhenNotOk) {
  EXPECT_EQ(validateCircuit(circuit("[]", "[]")).toJson().dump(), R"({"ok":true,"warnings":[]})");
  EXPECT_EQ(validateCircuit(Json()).toJson().dump(),
            R"({"ok":false,"errors":["bad schemaVersion"],"warnings":[]})");
}

// Lessons are fetched for each board separately, since the list depends on the board. Warnings
// count as failures here, although they do not make a circuit invalid, so a lesson may not show an
// LED that the validator would warn about.
TEST(Validation, EveryLessonCircuitIsCleanOnBothBoards) {
  for (const Board& board : boards())
    for (const Lesson& lesson : lessonsForBoard(board)) {
      const ValidationResult result = validateCircuit(lesson.circuitModel->record());
      EXPECT_TRUE(result.ok) << lesson.id;
      EXPECT_TRUE(result.warnings.empty()) << lesson.id;
    }
}

// Pins down the order of the tables as well as their content. Adding a part kind, renaming a
// terminal or moving an entry has to be matched here.
TEST(Validation, TablesAndLabels) {
  Strings kinds;
  // Flattens each kind to one line, such as "led anode cathode", so that a failure shows readable
  // text.
  for (const PartKind& kind : partTerminals()) {
    std::string entry(kind.kind);
    for (auto t : kind.terminals) entry += " " + std::string(t);
    kinds.push_back(entry);
  }
  EXPECT_EQ(kinds, (Strings{"led anode cathode", "resistor a b", "pushbutton a b",
                            "photoresistor a b", "potentiometer t1 wiper t2", "capacitor pos neg",
                            "npn base collector emitter", "buzzer pos neg", "piezo pos neg",
                            "rgb_led red green blue common", "servo signal vplus gnd",
                            "seven_segment a b c d e f g dp common",
                            "lcd1602 vss vdd v0 rs rw e d0 d1 d2 d3 d4 d5 d6 d7 a k", "motor a b",
                            "diode anode cathode", "slide_switch common a b", "tilt_switch a b",
                            "tmp36 vs vout gnd", "ultrasonic vcc trig echo gnd",
                            "joystick vrx vry sw vcc gnd", "pir vcc out gnd", "led_matrix vcc gnd din cs clk"}));
  // One row for each role, in the order of kBoardPins. Labels need not be unique on a board: DOUT
  // and PWM both read GPIO 18 on the ESP32, so a label cannot be turned back into a role.
  const struct {
    const char* pin;
    const char* mega;
    const char* esp;
  } labels[] = {{"LED", "Pin 13", "GPIO 2"}, {"DOUT", "Pin 8", "GPIO 18"},
                {"DIN", "Pin 2", "GPIO 4"},  {"PWM", "Pin 9 ~", "GPIO 18"},
                {"ADC", "A0", "GPIO 34"},    {"VCC", "5V", "3V3"},
                {"GND", "GND", "GND"}};
  // Has to stop the test on a mismatch: the loop below runs to the size of kBoardPins and would
  // read past the end of labels if that were the longer one.
  ASSERT_EQ(std::size(labels), kBoardPins.size());
  for (std::size_t i = 0; i < kBoardPins.size(); ++i) {
    EXPECT_EQ(kBoardPins[i], labels[i].pin);
    // Relies on the order of boards(): the Mega first, the ESP32 second.
    EXPECT_EQ(pinLabel(labels[i].pin, boards()[0]), labels[i].mega);
    EXPECT_EQ(pinLabel(labels[i].pin, boards()[1]), labels[i].esp);
  }
}
