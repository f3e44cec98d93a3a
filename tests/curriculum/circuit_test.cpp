#include "curriculum/circuit.h"

#include <gtest/gtest.h>

#include "curriculum/lessons.h"

using namespace wirelet::curriculum;
using Strings = std::vector<std::string>;

namespace {

// A circuit with these parts and nets (JSON texts).
Json circuit(const std::string& parts, const std::string& nets) {
  return Json::parse(R"({"schemaVersion":1,"parts":)" + parts + R"(,"nets":)" + nets + "}");
}

const std::string kLedAndResistor =
    R"([{"id":"r1","kind":"resistor","value":"220Ω"},{"id":"led1","kind":"led"}])";

}  // namespace

TEST(Validation, ReportsEveryProblemInPartThenNetOrder) {
  const struct {
    const char* what;
    Json circuit;
    Strings errors;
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
       circuit("[]", R"([{"id":"n1","endpoints":[{"pin":"D13"}]},{"endpoints":[]},{"id":null},
                        {"id":"n4","endpoints":"x"}])"),
       {"net n1 needs ≥2 endpoints", "net ? needs ≥2 endpoints", "net ? needs ≥2 endpoints",
        "net n4 needs ≥2 endpoints"},
       {}},
      {"endpoint forms",
       circuit(kLedAndResistor,
               R"([{"endpoints":[{"pin":"DOUT","part":"r1","terminal":"a"},{"terminal":"a"},
                                 {"part":"r1"},{"part":"led1","terminal":null},
                                 {"pin":"D13"},{"pin":null},{"part":"nope","terminal":"a"},
                                 {"part":"r1","terminal":"anode"}]}])"),
       {"endpoint must be exactly one of {pin} or {part,terminal}",
        "endpoint must be exactly one of {pin} or {part,terminal}",
        "part r1 (resistor) has no terminal \"undefined\"",
        "part led1 (led) has no terminal \"null\"", "unknown board pin: D13",
        "unknown board pin: null", "endpoint refers to missing part: nope",
        "part r1 (resistor) has no terminal \"anode\""},
       {}},
      {"ids: missing, empty, null, duplicate (endpoints check against the first)",
       circuit(R"([{"kind":"led"},{"id":"","kind":"resistor"},{"id":null,"kind":"npn"},
                  {"id":"x","kind":"resistor"},{"id":"x","kind":"led"}])",
               R"([{"endpoints":[{"part":"x","terminal":"a"},{"part":"x","terminal":"anode"}]}])"),
       {"a part is missing id", "a part is missing id", "a part is missing id",
        "duplicate part id: x", "part x (resistor) has no terminal \"anode\""},
       {"LED undefined may need a series resistor"}},
      {"unknown kinds are recorded and have no terminals",
       circuit(R"([{"id":"m1","kind":"motor"},{"id":"q1"},{"id":"z","kind":7}])",
               R"([{"endpoints":[{"pin":"DOUT"},{"part":"m1","terminal":"a"}]}])"),
       {"unknown part kind: motor (m1)", "unknown part kind: undefined (q1)",
        "unknown part kind: 7 (z)", "part m1 (motor) has no terminal \"a\""},
       {}},
      {"errors accumulate: missing id, unknown kind, bad pin",
       circuit(R"([{"kind":"led"},{"id":"b1","kind":"widget"}])",
               R"([{"endpoints":[{"pin":"GND"},{"pin":"13"}]}])"),
       {"a part is missing id", "unknown part kind: widget (b1)", "unknown board pin: 13"},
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
    EXPECT_EQ(result.ok, c.errors.empty()) << c.what;
    EXPECT_EQ(result.errors, c.errors) << c.what;
    EXPECT_EQ(result.warnings, c.warnings) << c.what;
  }
}

TEST(Validation, ResultJsonNamesErrorsOnlyWhenNotOk) {
  EXPECT_EQ(validateCircuit(circuit("[]", "[]")).toJson().dump(), R"({"ok":true,"warnings":[]})");
  EXPECT_EQ(validateCircuit(Json()).toJson().dump(),
            R"({"ok":false,"errors":["bad schemaVersion"],"warnings":[]})");
}

TEST(Validation, EveryLessonCircuitIsCleanOnBothBoards) {
  for (const Board& board : boards())
    for (const Lesson& lesson : lessonsForBoard(board)) {
      const ValidationResult result = validateCircuit(*lesson.circuitModel);
      EXPECT_TRUE(result.ok) << lesson.id;
      EXPECT_TRUE(result.warnings.empty()) << lesson.id;
    }
}

TEST(Validation, TablesAndLabels) {
  Strings kinds;
  for (const PartKind& kind : partTerminals()) {
    std::string entry(kind.kind);
    for (auto t : kind.terminals) entry += " " + std::string(t);
    kinds.push_back(entry);
  }
  EXPECT_EQ(kinds, (Strings{"led anode cathode", "resistor a b", "pushbutton a b",
                            "photoresistor a b", "potentiometer t1 wiper t2", "capacitor pos neg",
                            "npn base collector emitter", "buzzer pos neg"}));
  const struct {
    const char* pin;
    const char* mega;
    const char* esp;
  } labels[] = {{"LED", "Pin 13", "GPIO 2"}, {"DOUT", "Pin 8", "GPIO 18"},
                {"DIN", "Pin 2", "GPIO 4"},  {"PWM", "Pin 9 ~", "GPIO 18"},
                {"ADC", "A0", "GPIO 34"},    {"VCC", "5V", "3V3"},
                {"GND", "GND", "GND"}};
  ASSERT_EQ(std::size(labels), kBoardPins.size());
  for (std::size_t i = 0; i < kBoardPins.size(); ++i) {
    EXPECT_EQ(kBoardPins[i], labels[i].pin);
    EXPECT_EQ(pinLabel(labels[i].pin, boards()[0]), labels[i].mega);
    EXPECT_EQ(pinLabel(labels[i].pin, boards()[1]), labels[i].esp);
  }
}
