#include "curriculum/drawings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "curriculum/lessons.h"
#include "support/well_formed.h"

using namespace wirelet::curriculum;
namespace fs = std::filesystem;

namespace {

const Board& mega() {
  return boards()[0];
}
const Board& esp32() {
  return boards()[1];
}

const Json& lessonModel(const std::string& id) {
  for (const Lesson& lesson : lessonsForBoard(mega()))
    if (lesson.id == id) return *lesson.circuitModel;
  throw std::logic_error("no lesson " + id);
}

std::string schematic(const Json& circuit, const Board& board = mega()) {
  auto drawing = renderSchematic(circuit, board);
  EXPECT_TRUE(drawing.has_value()) << (drawing ? "" : drawing.error());
  return drawing.value_or("");
}

std::string breadboard(const Json& circuit, const Board& board = mega()) {
  auto drawing = renderBreadboard(circuit, board);
  EXPECT_TRUE(drawing.has_value()) << (drawing ? "" : drawing.error());
  return drawing.value_or("");
}

Json circuit(const std::string& parts, const std::string& nets) {
  return Json::parse(R"({"schemaVersion":1,"parts":)" + parts + R"(,"nets":)" + nets + "}");
}

// Compares with tests/curriculum/golden/NAME.svg; WIRELET_UPDATE_GOLDEN=1 rewrites the file.
void expectGolden(const std::string& name, const std::string& drawing) {
  const fs::path file = fs::path(WIRELET_GOLDEN_DIR) / (name + ".svg");
  if (std::getenv("WIRELET_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << drawing;
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << file;
  std::ostringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(drawing, golden.str()) << name;
  EXPECT_TRUE(wirelet::testing::wellFormedXml(drawing)) << name;
}

void expectHas(const std::string& drawing, const std::vector<std::string>& fragments,
               const std::string& what) {
  for (const auto& fragment : fragments)
    EXPECT_NE(drawing.find(fragment), std::string::npos) << what << ": missing " << fragment;
}

}  // namespace

TEST(Drawings, LessonCircuitsMatchTheirGoldenFiles) {
  for (const Board& board : boards()) {
    for (const Lesson& lesson : lessonsForBoard(board)) {
      const std::string base = lesson.id + "-" + board.id;
      expectGolden("lesson-" + base, lesson.circuit);
      expectGolden("schematic-" + base, schematic(*lesson.circuitModel, board));
      expectGolden("breadboard-" + base, breadboard(*lesson.circuitModel, board));
    }
  }
}

TEST(Drawings, EmptyCircuitIsTheSameForBothRenderers) {
  const Json empty = circuit("[]", R"([{"endpoints":[]}])");  // nets do not matter
  for (const Board& board : boards()) {
    EXPECT_EQ(schematic(empty, board), emptyCircuitDrawing(board));
    EXPECT_EQ(breadboard(empty, board), emptyCircuitDrawing(board));
  }
  EXPECT_EQ(
      emptyCircuitDrawing(mega()),
      R"(<svg viewBox="0 0 460 150" font-family="monospace" width="100%" style="max-width:460px">)"
      R"(<rect x="60" y="22" width="320" height="100" rx="14" fill="#0e3a52" stroke="#38bdf8" stroke-width="2"/>)"
      R"(<text x="220" y="46" text-anchor="middle" fill="#7dd3fc" font-size="12" font-weight="bold">ARDUINO MEGA 2560</text>)"
      R"(<circle cx="290" cy="82" r="9" fill="#fde68a" stroke="#f59e0b" stroke-width="2"/>)"
      R"(<text x="290" y="64" text-anchor="middle" fill="#67e8f9" font-size="11" font-weight="bold">Pin 13</text>)"
      R"(<text x="220" y="138" text-anchor="middle" fill="#94a3b8" font-size="11">It's on the board — no wiring needed ✨</text>)"
      R"(</svg>)");
}

TEST(Drawings, SchematicLaysOutTheLessonCircuits) {
  expectHas(
      schematic(lessonModel("fade")),
      {R"(viewBox="0 0 460 190")", "M60,56 H132",
       R"(<line x1="132" y1="56" x2="132" y2="56" stroke="#8b5cf6")",
       R"(<line x1="256" y1="56" x2="256" y2="56" stroke="#8b5cf6")",
       R"(<line x1="372" y1="56" x2="372" y2="64" stroke="#1f2937")", "M436,64 H372",
       R"(<rect x="165" y="39" width="78")", R"(<rect x="269" y="39" width="78")",
       R"(<line x1="436" y1="36" x2="436" y2="166" stroke="#3b82f6" stroke-width="3"/>)",
       R"(<text x="436" y="180" text-anchor="middle" fill="#60a5fa" font-size="10">GND</text>)"},
      "fade");
  expectHas(schematic(lessonModel("button")),
            {R"(viewBox="0 0 460 248")", ">Pin 2</text>", ">Pin 8</text>",
             R"(<rect x="165" y="39")", R"(<rect x="165" y="103")", R"(<rect x="269" y="103")",
             "M436,128 H320", "M436,128 H372", R"(<line x1="320")", R"(<line x1="372")"},
            "button");
  const std::string night = schematic(lessonModel("nightlight"), esp32());
  expectHas(night,
            {R"(viewBox="0 0 460 312")", ">GPIO 34</text>", ">GPIO 18</text>",
             R"(<rect x="165" y="39")", R"(<rect x="165" y="81")", R"(<rect x="165" y="103")",
             R"(<rect x="269" y="103" width="78" height="34" rx="6" fill="#fde68a")",
             R"(<line x1="60" y1="30" x2="436" y2="30" stroke="#f87171" stroke-width="2.5"/>)",
             R"(<text x="54" y="34" text-anchor="end" fill="#fca5a5" font-size="10">3V3</text>)",
             R"(<line x1="132" y1="30" x2="132" y2="56" stroke="#f87171")"},
            "nightlight");
  EXPECT_LT(night.find(">GPIO 34<"), night.find(">GPIO 18<")) << "pins in first-seen order";
}

TEST(Drawings, SchematicPlacementRules) {
  const struct {
    const char* what;
    Json circuit;
    std::vector<std::string> fragments;
  } cases[] = {
      {"a chain of four: depths 1 to 4, the fourth outside the drawing",
       circuit(
           R"([{"id":"a","kind":"resistor"},{"id":"b","kind":"resistor"},{"id":"c","kind":"resistor"},{"id":"d","kind":"resistor"}])",
           R"([{"endpoints":[{"pin":"DOUT"},{"part":"a","terminal":"a"}]},
                   {"endpoints":[{"part":"a","terminal":"b"},{"part":"b","terminal":"a"}]},
                   {"endpoints":[{"part":"b","terminal":"b"},{"part":"c","terminal":"a"}]},
                   {"endpoints":[{"part":"c","terminal":"b"},{"part":"d","terminal":"a"}]}])"),
       {R"(<rect x="165" y="39")", R"(<rect x="269" y="39")", R"(<rect x="373" y="39")",
        R"(<rect x="477" y="39")", R"(viewBox="0 0 460 312")", ">resistor</text>"}},
      {"unreached parts get rows below the pins; the height is not enlarged",
       circuit(
           R"([{"id":"r1","kind":"resistor"},{"id":"c1","kind":"capacitor"},{"id":"b1","kind":"buzzer"}])",
           R"([{"endpoints":[{"pin":"DIN"},{"part":"r1","terminal":"a"}]},
                   {"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"b"}]},
                   {"endpoints":[{"part":"c1","terminal":"pos"},{"pin":"GND"}]}])"),
       {R"(viewBox="0 0 460 248")", R"(<rect x="165" y="39")", R"(<rect x="165" y="167")",
        R"(<rect x="165" y="231")", ">cap</text>", ">buzzer</text>"}},
      {"a part on two pins takes the row of the earlier net; terminals meet at the centre",
       circuit(R"([{"id":"p1","kind":"potentiometer","value":"10k"}])",
               R"([{"role":"signal","endpoints":[{"pin":"ADC"},{"part":"p1","terminal":"wiper"}]},
                   {"role":"signal","endpoints":[{"pin":"PWM"},{"part":"p1","terminal":"t1"},{"pin":"GND"}]},
                   {"endpoints":[{"part":"p1","terminal":"t2"},{"part":"p1","terminal":"t1"}]}])"),
       {R"(<rect x="165" y="39")", ">pot 10k</text>",
        R"(<line x1="233" y1="56" x2="233" y2="128" stroke="#22c55e")",
        R"(<line x1="204" y1="56" x2="204" y2="56" stroke="#8b5cf6")"}},
      {"escaping of ids and values; LED colours and labels",
       circuit(
           R"([{"id":"<r&1>","kind":"resistor","value":"1k & <2>"},{"id":"led1","kind":"led","color":"blue","value":"5mm"}])",
           R"([{"endpoints":[{"pin":"DOUT"},{"part":"<r&1>","terminal":"a"}]},
                   {"endpoints":[{"part":"<r&1>","terminal":"b"},{"part":"led1","terminal":"anode"}]}])"),
       {">&lt;r&amp;1&gt;</text>", ">1k &amp; &lt;2&gt;</text>", ">LED 5mm</text>",
        R"(fill="#93c5fd" stroke="#ef4444")"}},
  };
  for (const auto& c : cases) {
    const std::string drawing = schematic(c.circuit);
    expectHas(drawing, c.fragments, c.what);
    EXPECT_TRUE(wirelet::testing::wellFormedXml(drawing)) << c.what;
  }
}

TEST(Drawings, BreadboardPlacesPartsAndTerminals) {
  expectHas(
      breadboard(lessonModel("fade")),
      {R"(<text x="70" y="48" text-anchor="middle" fill="#67e8f9" font-size="9" font-weight="bold">Pin 9 ~</text>)",
       R"(<line x1="118" y1="64" x2="118" y2="130" stroke="#8b5cf6")", "M70,64 H118",
       "M165,130 H118", "M165,218 H250", "M335,130 H250",
       R"(<line x1="250" y1="130" x2="250" y2="218" stroke="#f97316")",
       R"(<line x1="335" y1="218" x2="335" y2="242" stroke="#1f2937")", "M335,242 H335",
       R"(<rect x="158" y="158" width="14" height="32" rx="3" fill="#e6cfa6" stroke="#b89b6a"/>)",
       R"(<circle cx="335" cy="174" r="11" fill="#fca5a5")"},
      "fade");
  const std::string button = breadboard(lessonModel("button"));
  expectHas(button,
            {R"(<text x="70" y="48")", R"(<text x="390" y="48")", "M136.66666666666666,218 H137",
             R"(<line x1="137" y1="218" x2="137" y2="242" stroke="#1f2937")", R"(<line x1="320")",
             "M249.99999999999997,130 H320", ">btn1</text>"},
            "button");
  EXPECT_EQ(button.find(">r1</text>"), std::string::npos) << "resistors show no id";
  expectHas(breadboard(lessonModel("nightlight")),
            {R"(<line x1="123" y1="100" x2="123" y2="130" stroke="#f87171")", "M122.5,130 H123",
             "M123,100 H123", R"(<line x1="133")", "M70,64 H133",
             R"(<line x1="56" y1="100" x2="404" y2="100" stroke="#f87171" stroke-width="3"/>)",
             R"(<text x="410" y="104" fill="#fca5a5" font-size="10">+</text>)",
             R"(<text x="410" y="246" fill="#60a5fa" font-size="10">−</text>)"},
            "nightlight");
}

TEST(Drawings, BreadboardEdgeCases) {
  const struct {
    const char* what;
    Json circuit;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  } cases[] = {
      {"one part stands at 250; a three-terminal part spreads its terminals",
       circuit(R"([{"id":"p1","kind":"potentiometer"}])",
               R"([{"endpoints":[{"pin":"ADC"},{"part":"p1","terminal":"t1"}]},
                   {"endpoints":[{"pin":"PWM"},{"part":"p1","terminal":"wiper"}]},
                   {"endpoints":[{"pin":"DIN"},{"part":"p1","terminal":"t2"}]}])"),
       {"M236,130 H", "M250,218 H", "M264,130 H", R"(<text x="230" y="48")", ">pot</text>",
        ">p1</text>"},
       {"#3b82f6", "#f87171"}},
      {"an npn places base, collector, emitter the same way",
       circuit(
           R"([{"id":"q1","kind":"npn"}])",
           R"([{"endpoints":[{"part":"q1","terminal":"collector"},{"part":"q1","terminal":"emitter"},{"part":"q1","terminal":"base"}]}])"),
       {"M250,218 H", "M264,130 H", "M236,130 H", ">NPN</text>"},
       {}},
      {"a net of only GND and VCC is a line at 230 between the rails",
       circuit(R"([{"id":"c1","kind":"capacitor","value":"10µF"}])",
               R"([{"endpoints":[{"pin":"GND"},{"pin":"VCC"}]}])"),
       {R"(<line x1="230" y1="100" x2="230" y2="242" stroke="#22c55e")", "M230,242 H230",
        "M230,100 H230", ">cap 10µF</text>"},
       {R"(font-size="9" font-weight="bold">GND<)"}},
      {"six parts: pitch 56.666666666666664",
       circuit(
           R"([{"id":"a","kind":"buzzer"},{"id":"b","kind":"pushbutton"},{"id":"c","kind":"photoresistor"},
                   {"id":"d","kind":"led","color":"white"},{"id":"e","kind":"resistor","value":"1M"},{"id":"f","kind":"capacitor"}])",
           R"([{"endpoints":[{"part":"a","terminal":"pos"},{"part":"f","terminal":"neg"}]}])"),
       {R"(<text x="108.33333333333333" y="178")", ">buzz</text>", ">button</text>", ">LDR</text>",
        R"(fill="#f1f5f9")", ">1M</text>", R"(<text x="391.66666666666663" y="178")"},
       {"#3b82f6", R"(<line x1="56" y1="100")"}},
  };
  for (const auto& c : cases) {
    const std::string drawing = breadboard(c.circuit);
    expectHas(drawing, c.has, c.what);
    for (const auto& fragment : c.hasNot)
      EXPECT_EQ(drawing.find(fragment), std::string::npos) << c.what << ": has " << fragment;
    EXPECT_TRUE(wirelet::testing::wellFormedXml(drawing)) << c.what;
  }
}

TEST(Drawings, InvalidCircuitsGetAnErrorNotADrawing) {
  const Json cases[] = {
      Json(),
      Json::parse(R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor"}]})"),
      circuit(R"([{"id":"r1","kind":"resistor"}])",
              R"([{"endpoints":[{"pin":"D13"},{"part":"r1","terminal":"a"}]}])"),
      circuit(R"([{"id":"r1","kind":"resistor"}])",
              R"([{"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"x"}]}])"),
      circuit(R"([{"kind":"resistor"}])", "[]"),
  };
  for (const Json& c : cases) {
    const auto s = renderSchematic(c, mega());
    const auto b = renderBreadboard(c, mega());
    EXPECT_FALSE(s.has_value()) << c.dump();
    EXPECT_FALSE(b.has_value()) << c.dump();
    if (!s) {
      EXPECT_TRUE(s.error().starts_with("the circuit cannot be drawn: ")) << s.error();
    }
  }
}

TEST(Drawings, HandLaidLessonDrawingsFollowTheBoard) {
  const auto m = lessonsForBoard(mega());
  const auto e = lessonsForBoard(esp32());
  expectHas(
      m[0].circuit,
      {R"(<svg viewBox="0 0 440 180" font-family="monospace" width="100%" style="max-width:440px">)",
       R"(<text x="232" y="46" text-anchor="middle" fill="#7dd3fc" font-size="12" font-weight="bold">ARDUINO MEGA 2560</text>)",
       R"(<circle cx="300" cy="92" r="9" fill="#fde68a" stroke="#f59e0b" stroke-width="2"/>)",
       R"(<text x="300" y="74" text-anchor="middle" fill="#67e8f9" font-size="11" font-weight="bold">Pin 13</text>)",
       ">USB</text>", ">built-in LED</text>", ">It's on the board — no wiring needed ✨</text>"},
      "blink");
  EXPECT_NE(e[0].circuit.find(">GPIO 2</text>"), std::string::npos);
  expectHas(
      e[1].circuit,
      {R"(viewBox="0 0 460 344")", R"(id="bbBtn")", R"x(fill="url(#bbBtn)")x",
       ">ESP32 DEV MODULE</text>",
       R"(<text x="250" y="46" text-anchor="middle" fill="#67e8f9" font-size="11" font-weight="bold">GPIO 4</text>)",
       R"(<text x="352" y="46" text-anchor="middle" fill="#67e8f9" font-size="11" font-weight="bold">GPIO 18</text>)",
       R"(<rect x="42" y="26" width="24" height="16" rx="2" fill="#0b2030" stroke="#1e3a5f"/>)",
       "M250,216 L250,300", ">220Ω</text>"},
      "button");
  expectHas(m[2].circuit,
            {R"(viewBox="0 0 460 320")", R"(id="bbFade")", ">Pin 9 ~</text>",
             R"(<text x="392" y="46" text-anchor="middle" fill="#a78bfa" font-size="9">PWM</text>)",
             R"(stroke="#8b5cf6" stroke-width="3.5")", "M320,224 L320,284"},
            "fade");
  expectHas(
      m[3].circuit,
      {R"(viewBox="0 0 470 352")", R"(id="bbNight")",
       R"(fill="#fbbf24" font-size="11" font-weight="bold">5V</text>)",
       R"(fill="#22d3ee" font-size="11" font-weight="bold">A0</text>)",
       R"(d="M74,162 l5,-4 l-5,-4 M86,170 l-5,4 l5,4")",
       R"(d="M80,196 L150,196 L150,60" fill="none" stroke="#22d3ee" stroke-width="3")",
       R"(<circle cx="80" cy="196" r="3.5" fill="#22c55e"/>)",
       R"(stroke="#92400e" stroke-width="2"/><line x1="73" y1="218" x2="87" y2="218" stroke="#1f2937")",
       R"(<text x="356" y="178" text-anchor="end" fill="#7a6c4f" font-size="9">220Ω</text>)",
       R"(<circle cx="380" cy="212" r="12" fill="#fca5a5")"},
      "nightlight");
  // Only the wired drawings of lessons 2 and 3 carry the USB socket.
  EXPECT_EQ(m[3].circuit.find("#0b2030"), std::string::npos);
  for (const auto& lesson : m)
    EXPECT_EQ(lesson.circuit.find("bbm"), std::string::npos) << lesson.id;
}
