/*
 * Checks the SVG text of circuit drawings without showing it: against golden files, by looking for
 * fragments, and by reading the shapes back as geometry. For schematics, readSchematic turns the
 * text into boxes, labels and wire segments, and layoutProblems tests those for overlaps and for
 * wires that run through parts they do not join. That check runs over the lessons and thousands of
 * generated circuits, and one test breaks a drawing on purpose to show that the check can fail.
 * The breadboard tests read pin heads and labels with patterns tied to the exact attributes
 * written, so a change to the SVG output may need a change here as well.
 */
#include "curriculum/drawings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "curriculum/lessons.h"
#include "curriculum/svg_writer.h"
#include "support/circuit_generator.h"
#include "support/circuit_json.h"
#include "support/well_formed.h"

using namespace wirelet::curriculum;
using wirelet::base::Lang;
namespace fs = std::filesystem;

namespace {

// These two helpers fix the meaning of the positions in boards(); nearly every expected label
// below depends on that order.
const Board& mega() {
  return boards()[0];
}
const Board& esp32() {
  return boards()[1];
}

// Takes the circuit from the Mega's lessons even where a test draws it for the ESP32. That works
// because the nightlight names its pins by role, and the renderer gives them the labels of the
// board it is passed.
const Json& lessonModel(const std::string& id) {
  for (const Lesson& lesson : lessonsForBoard(mega()))
    if (lesson.id == id) return lesson.circuitModel->record();
  throw std::logic_error("no lesson " + id);
}

// A refused circuit is recorded as a failure and comes back as empty text, so the calling test
// runs on and its own checks fail too. The error is read only when there is no drawing.
std::string schematic(const Json& circuit, const Board& board = mega()) {
  auto drawing = renderSchematic(circuit, board);
  EXPECT_TRUE(drawing.has_value()) << (drawing ? "" : drawing.error());
  return drawing.value_or("");
}

// Same contract as schematic: empty text after a recorded failure. Tests that expect a refusal
// must call the renderer directly instead.
std::string breadboard(const Json& circuit, const Board& board = mega()) {
  auto drawing = renderBreadboard(circuit, board);
  EXPECT_TRUE(drawing.has_value()) << (drawing ? "" : drawing.error());
  return drawing.value_or("");
}

using wirelet::testing::circuit;

// Compares with tests/curriculum/golden/NAME.svg; WIRELET_UPDATE_GOLDEN=1 rewrites the file.
void expectGolden(const std::string& name, const std::string& drawing) {
  const fs::path file = fs::path(WIRELET_GOLDEN_DIR) / (name + ".svg");
  // The output stream is a temporary, destroyed at the end of this statement, so the file is
  // flushed and closed before it is opened again for reading. Binary mode on both sides keeps line
  // ends from being translated, which matters for a comparison byte by byte.
  if (std::getenv("WIRELET_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << drawing;
  std::ifstream in(file, std::ios::binary);
  // A failed ASSERT leaves only this helper, not the test that called it, so one run names every
  // missing golden file.
  ASSERT_TRUE(in) << "missing golden file " << file;
  std::ostringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(drawing, golden.str()) << name;
  // Checked apart from the comparison, because right after an update the drawing equals its file
  // whatever it holds; broken markup would still be caught here.
  EXPECT_TRUE(wirelet::testing::wellFormedXml(drawing)) << name;
}

// A plain search for each fragment: neither their order nor how often they occur is checked. Every
// missing fragment is reported, not just the first.
void expectHas(const std::string& drawing, const std::vector<std::string>& fragments,
               const std::string& what) {
  for (const auto& fragment : fragments)
    EXPECT_NE(drawing.find(fragment), std::string::npos) << what << ": missing " << fragment;
}

}  // namespace

// Up to three files for each pair of lesson and board, told apart by their prefix: lesson,
// schematic and breadboard. A new lesson or board therefore needs new golden files before this
// passes.
TEST(Drawings, LessonCircuitsMatchTheirGoldenFiles) {
  for (const Board& board : boards()) {
    for (const Lesson& lesson : lessonsForBoard(board)) {
      const std::string base = lesson.id + "-" + board.id;
      // The first lessons' hand-laid drawings; later lessons are drawn from their circuits only.
      if (!lesson.circuit.empty()) expectGolden("lesson-" + base, lesson.circuit);
      expectGolden("schematic-" + base, schematic(lesson.circuitModel->record(), board));
      expectGolden("breadboard-" + base, breadboard(lesson.circuitModel->record(), board));
    }
  }
}

TEST(Drawings, EmptyCircuitIsTheSameForBothRenderers) {
  // As a circuit this net is invalid, having fewer than two endpoints, but with no parts both
  // renderers must still answer with the board's own picture instead of an error.
  const Json empty = circuit("[]", R"([{"endpoints":[]}])");  // nets do not matter
  for (const Board& board : boards()) {
    EXPECT_EQ(schematic(empty, board), emptyCircuitDrawing(board));
    EXPECT_EQ(breadboard(empty, board), emptyCircuitDrawing(board));
    EXPECT_EQ(*renderBreadboard(empty, board, Lang::zh), emptyCircuitDrawing(board, Lang::zh));
  }
  // Compared as a whole, so the order of attributes and the spacing are fixed too.
  EXPECT_EQ(
      emptyCircuitDrawing(mega()),
      R"(<svg viewBox="0 0 460 150" font-family="monospace" width="100%" style="max-width:920px;min-width:460px">)"
      R"(<rect x="60" y="22" width="320" height="100" rx="14" fill="#0e3a52" stroke="#38bdf8" stroke-width="2"/>)"
      R"(<text x="220" y="46" text-anchor="middle" fill="#7dd3fc" font-size="12" font-weight="bold">ARDUINO MEGA 2560</text>)"
      R"(<circle cx="290" cy="82" r="9" fill="#fde68a" stroke="#f59e0b" stroke-width="2" data-board-led="13"/>)"
      R"(<text x="290" y="64" text-anchor="middle" fill="#67e8f9" font-size="12" font-weight="bold">Pin 13</text>)"
      R"(<text x="220" y="140" text-anchor="middle" fill="#94a3b8" font-size="12">It's on the board — no wiring needed ✨</text>)"
      R"(</svg>)");
  EXPECT_NE(emptyCircuitDrawing(mega(), Lang::zh).find(">它就在板子上——不用接线 ✨</text>"),
            std::string::npos);
}

namespace {

// The drawn elements of a schematic, read back from its text.
struct Rect {
  // Top left and bottom right corners in SVG units, where y grows downwards, so y0 is the upper
  // edge.
  double x0, y0, x1, y1;
  // Strict comparisons, so boxes that only share an edge do not overlap: one from 0 to 10 and one
  // from 10 to 20 are apart.
  bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  // Edges count as inside here, so a label may touch the border of the box that holds it.
  bool contains(const Rect& o) const {
    return x0 <= o.x0 && o.x1 <= x1 && y0 <= o.y0 && o.y1 <= y1;
  }
};
// One straight piece of wire, horizontal or vertical. net is the index into the circuit's nets,
// taken from data-net.
struct Segment {
  double x0, y0, x1, y1;
  int net;
};
// Everything layoutProblems needs from a drawing. Part indexes and pin names are kept with the
// boxes, so that a wire can be compared with what its net really joins.
struct Drawn {
  std::vector<std::pair<int, Rect>> parts;      // part index, box
  std::vector<std::pair<std::string, Rect>> pins;  // pin name, box
  std::vector<std::pair<Rect, double>> texts;   // bounds, font size
  std::vector<Segment> wires;
};

std::string text(const std::string& element, const std::string& name) {
  // The leading space makes the name match whole: asking for x in ' rx="14" x="60"' gives 60 and
  // not 14. It also means that the attribute text must start with a space, which the pattern in
  // readSchematic keeps.
  const std::string key = " " + name + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return element.substr(from, element.find('"', from) - from);
}
// An absent attribute gives NAN, so it cannot be mistaken for a coordinate of 0. Optional
// attributes such as data-net are tested through text before their number is taken.
double number(const std::string& element, const std::string& name) {
  const std::string value = text(element, name);
  return value.empty() ? NAN : std::stod(value);
}

// Walks the opening tags in document order and keeps one piece of state, the part of the latest
// group. Lines and paths without data-net are strokes of symbols or rails and are passed over, so
// only the wires of nets are tested for crossings.
Drawn readSchematic(const std::string& svg) {
  Drawn drawn;
  // Static, because compiling a regex is slow and this runs for thousands of drawings. A name must
  // be followed by a space or the closing bracket, so linearGradient is not taken for a line. The
  // third group is the text up to the next tag, which is how labels are read.
  static const std::regex element(R"(<(rect|text|line|path|g)( [^>]*)?>([^<]*))");
  int part = -1;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator();
       ++it) {
    const std::string tag = (*it)[1], attrs = (*it)[2], content = (*it)[3];
    // Closing tags do not match the pattern, so this value holds until the next group opens. A box
    // without data-pin is credited to the group before it.
    if (tag == "g") part = static_cast<int>(number(attrs, "data-part"));
    if (tag == "rect") {
      const double x = number(attrs, "x"), y = number(attrs, "y");
      const Rect r{x, y, x + number(attrs, "width"), y + number(attrs, "height")};
      if (!text(attrs, "data-pin").empty())
        drawn.pins.emplace_back(text(attrs, "data-pin"), r);
      else
        drawn.parts.emplace_back(part, r);
    } else if (tag == "text") {
      // A monospace glyph is 0.6 of the size wide, a Chinese one the whole size.
      const double size = number(attrs, "font-size");
      double width = 0;
      // Steps through the UTF-8 text by whole characters, taking the length from the first byte.
      // Three-byte characters starting at 0xE3 or above, which include the Chinese ones, count as
      // full width; a dash or an Ω counts as narrow. At size 12, "GND" is 21.6 wide and "电阻" is
      // 24.
      for (std::size_t i = 0; i < content.size();) {
        const auto c = static_cast<unsigned char>(content[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += size * (length == 3 && c >= 0xE3 ? 1.0 : 0.6);
        i += length;
      }
      const std::string anchor = text(attrs, "text-anchor");
      const double x = number(attrs, "x"), y = number(attrs, "y");
      // Turns the anchor into a left edge: a label 24 wide at x 100 starts at 88 when centred, at
      // 76 when its end is anchored, and at 100 otherwise.
      const double left = anchor == "middle" ? x - width / 2 : anchor == "end" ? x - width : x;
      // In SVG the y of a text is its baseline, so most of the height lies above it. Size 12 at y
      // 46 covers 36.4 to 48.4.
      drawn.texts.push_back({{left, y - 0.8 * size, left + width, y + 0.2 * size}, size});
    } else if (tag == "line" && !text(attrs, "data-net").empty()) {
      drawn.wires.push_back({number(attrs, "x1"), number(attrs, "y1"), number(attrs, "x2"),
                             number(attrs, "y2"), static_cast<int>(number(attrs, "data-net"))});
    } else if (tag == "path" && !text(attrs, "data-net").empty()) {
      std::smatch m;
      const std::string d = text(attrs, "d");
      static const std::regex branch(R"(M([-0-9.]+),([-0-9.]+) H([-0-9.]+))");
      // The whole path must be one move and one horizontal stroke. Any other shape is recorded as
      // a failure, since skipping it silently would leave that wire out of the crossing checks.
      if (!std::regex_match(d, m, branch)) {
        ADD_FAILURE() << "a net drawn as " << d;
        continue;
      }
      // H keeps the height of the move before it, so both ends of the segment share this y.
      const double y = std::stod(m[2]);
      drawn.wires.push_back({std::stod(m[1]), y, std::stod(m[3]), y,
                             static_cast<int>(number(attrs, "data-net"))});
    }
  }
  return drawn;
}

// Whether segment `s` passes through the inside of `r`.
bool through(const Segment& s, const Rect& r) {
  // Equal y values mean a horizontal segment; anything else is treated as vertical and judged by
  // x0 alone. The ends may come in either order, hence min and max. A wire that runs along an edge
  // or stops at it is not inside: for a box from 0 to 10 each way, a wire at y 5 from -5 to 0 is
  // fine, one to 3 is not.
  if (s.y0 == s.y1)
    return s.y0 > r.y0 && s.y0 < r.y1 && std::max(s.x0, s.x1) > r.x0 && std::min(s.x0, s.x1) < r.x1;
  return s.x0 > r.x0 && s.x0 < r.x1 && std::max(s.y0, s.y1) > r.y0 && std::min(s.y0, s.y1) < r.y1;
}

// Returns one line for each problem, and an empty list when none is found. The circuit must be the
// one the drawing came from, and a valid one: ids, pins and net indexes are looked up without any
// check.
std::vector<std::string> layoutProblems(const Json& c, const std::string& svg) {
  std::vector<std::string> found;
  const Drawn drawn = readSchematic(svg);
  // Part and pin boxes go into one list, so a part drawn over a pin is found as well as a part
  // over a part.
  std::vector<Rect> boxes;
  for (const auto& [part, box] : drawn.parts) boxes.push_back(box);
  for (const auto& [pin, box] : drawn.pins) boxes.push_back(box);
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes[i].overlaps(boxes[j])) found.push_back("two boxes overlap");
  for (std::size_t i = 0; i < drawn.texts.size(); ++i) {
    const Rect& t = drawn.texts[i].first;
    if (drawn.texts[i].second < 12) found.push_back("text smaller than 12");
    for (std::size_t j = i + 1; j < drawn.texts.size(); ++j)
      if (t.overlaps(drawn.texts[j].first)) found.push_back("two labels overlap");
    // A label may lie wholly inside a box, as a caption does, or wholly outside; only one that
    // crosses the border counts as a problem.
    for (const Rect& box : boxes)
      if (t.overlaps(box) && !box.contains(t)) found.push_back("a label overlaps a box");
  }
  // Which parts and pins each net touches.
  const Json& nets = c["nets"];
  // From id to position in the parts list, the same index that data-part carries in the drawing.
  std::map<std::string, int> partIndex;
  for (std::size_t i = 0; i < c["parts"].size(); ++i) partIndex[c["parts"][i]["id"]] = static_cast<int>(i);
  for (const Segment& s : drawn.wires) {
    // What this net may touch: a wire has to reach into or up to the boxes of its own endpoints,
    // so only the other boxes are tested.
    std::set<int> parts;
    std::set<std::string> pins;
    for (const Json& e : nets[static_cast<std::size_t>(s.net)]["endpoints"])
      if (e.contains("part"))
        parts.insert(partIndex[e["part"]]);
      else
        pins.insert(e["pin"]);
    for (const auto& [part, box] : drawn.parts)
      if (!parts.contains(part) && through(s, box))
        found.push_back("net " + std::to_string(s.net) + " runs through part " + std::to_string(part));
    for (const auto& [pin, box] : drawn.pins)
      if (!pins.contains(pin) && through(s, box))
        found.push_back("net " + std::to_string(s.net) + " runs through pin " + pin);
  }
  return found;
}

}  // namespace

TEST(Drawings, SchematicsOfGeneratedCircuitsNeverOverlap) {
  // No two boxes or labels on top of each other, no wire through a part it does not touch, no
  // text below 12: over the lessons and a few thousand generated circuits, in both languages.
  std::vector<Json> circuits;
  for (const Lesson& lesson : lessonsForBoard(mega())) circuits.push_back(lesson.circuitModel->record());
  wirelet::testing::CircuitGenerator generator(5);
  // These circuits are meant to be valid, so a refusal by the renderer further down is a failure
  // and not a case to skip.
  for (int i = 0; i < 3000; ++i) circuits.push_back(generator.validCircuit());
  for (const Json& c : circuits) {
    // Without parts the renderer returns the fixed picture of the board, which has no layout to
    // check; the empty circuit has its own test.
    if (c["parts"].empty()) continue;
    for (const Lang lang : {Lang::en, Lang::zh}) {
      // Language and board change together, so two drawings cover both boards and both languages
      // instead of four. Label widths differ between them, and with that the room the layout
      // needs.
      const auto drawing = renderSchematic(c, lang == Lang::en ? mega() : esp32(), lang);
      ASSERT_TRUE(drawing.has_value()) << c.dump();
      const auto problems = layoutProblems(c, *drawing);
      // Stops at the first bad circuit and prints it with its drawing, enough to reproduce the
      // case alone. The message is built only on failure, so front() is not reached with an empty
      // list.
      ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << c.dump() << "\n" << *drawing;
    }
  }
}

// Real pins carry their printed labels and still never overlap.
TEST(Drawings, CircuitsOnManyPinsShowEachPinAsPrinted) {
  // Pins given by their printed names instead of roles, four of them at once, so that the labels
  // compete for room.
  const Json c = wirelet::testing::onPins({"D10", "D11", "D12", "D44"});
  const std::string drawing = schematic(c);
  EXPECT_TRUE(layoutProblems(c, drawing).empty()) << layoutProblems(c, drawing).front();
  expectHas(drawing, {">Pin 10 ~</text>", ">Pin 11 ~</text>", ">Pin 12 ~</text>", ">Pin 44 ~</text>"},
            "four pins");
  // The breadboard prints the bare number beside the header, "10 ~", where the schematic writes
  // "Pin 10 ~".
  expectHas(breadboard(c), {">10 ~</text>", ">44 ~</text>"}, "four pins on the breadboard, as printed");
}

TEST(Drawings, TheOverlapCheckSeesOverlaps) {
  const Json c = lessonModel("nightlight");
  std::string drawing = schematic(c);
  // The untouched drawing has to pass first; otherwise the failure expected at the end would prove
  // nothing about the moved box.
  ASSERT_TRUE(layoutProblems(c, drawing).empty());
  // Move the 10kΩ resistor's box onto the next one, as stacked parts used to be drawn.
  const std::regex box(R"re((<g data-part="1"><title>resistor 1</title><rect x="[0-9]+" y=")([0-9]+))re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(drawing, m, box));
  // Replaces only the digits of the box's y, the second group of the pattern, with a value 40
  // larger. Its label and wires stay where they were.
  drawing.replace(static_cast<std::size_t>(m.position(2)), m[2].length(),
                  std::to_string(std::stoi(m[2]) + 40));
  EXPECT_FALSE(layoutProblems(c, drawing).empty());
}

TEST(Drawings, SchematicReadsForAChild) {
  // Nightlight: the light sensor and the 10kΩ resistor both hang from A0 and get lanes of their
  // own; the supply reaches the sensor by its own trunk, not along the A0 line.
  const std::string night = schematic(lessonModel("nightlight"), esp32());
  const Drawn drawn = readSchematic(night);
  ASSERT_EQ(drawn.parts.size(), 4u);
  // Lanes are 64 units apart, so the resistor's box starts exactly that far below the sensor's.
  EXPECT_EQ(drawn.parts[0].second.y0 + 64, drawn.parts[1].second.y0) << "ldr1 and r1 in two lanes";
  // Compares positions in the SVG text, that is the order in which the pins are written, not their
  // coordinates.
  EXPECT_LT(night.find(">GPIO 34<"), night.find(">GPIO 18<")) << "pins in first-seen order";
  expectHas(night,
            {">light sensor</text>", ">resistor 10kΩ</text>", ">yellow LED</text>", "<title>light sensor</title>",
             ">3V3</text>", R"(fill="#e2e8f0")"},
            "nightlight");
  EXPECT_EQ(night.find("ldr1"), std::string::npos) << "a child never sees ids";
  EXPECT_EQ(night.find("#1f2937"), std::string::npos) << "ground visible on the dark panel";
  // Finds the x of the net's first vertical piece, its trunk, or -1 if it has none. Two nets
  // without trunks would both give -1 and fail the comparison below, so missing trunks do not pass
  // as separate ones.
  const auto trunkOf = [&](int net) {
    for (const Segment& s : drawn.wires)
      if (s.net == net && s.x0 == s.x1) return s.x0;
    return -1.0;
  };
  EXPECT_NE(trunkOf(0), trunkOf(1)) << "5V and A0 on trunks of their own";
  // Chinese captions, and boxes as wide as they need.
  const auto zh = renderSchematic(lessonModel("nightlight"), mega(), Lang::zh);
  expectHas(*zh, {">光敏电阻</text>", ">电阻 10kΩ</text>", ">5V</text>"}, "nightlight zh");
  // A chain of four stays inside the drawing, ground to the right of the last part.
  const std::string chain = schematic(circuit(
      R"([{"id":"a","kind":"resistor"},{"id":"b","kind":"resistor"},{"id":"c","kind":"resistor"},{"id":"d","kind":"resistor"}])",
      R"([{"endpoints":[{"pin":"DOUT"},{"part":"a","terminal":"a"}]},
          {"endpoints":[{"part":"a","terminal":"b"},{"part":"b","terminal":"a"}]},
          {"endpoints":[{"part":"b","terminal":"b"},{"part":"c","terminal":"a"}]},
          {"endpoints":[{"part":"c","terminal":"b"},{"part":"d","terminal":"a"}]},
          {"endpoints":[{"part":"d","terminal":"b"},{"pin":"GND"}]}])"));
  const Drawn links = readSchematic(chain);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(chain, m, std::regex(R"(viewBox="0 0 ([0-9]+) )")));
  const double drawingWidth = std::stod(m[1]);
  // The right edge of the part that reaches furthest. It must lie inside the viewBox and to the
  // left of the ground rail.
  double rightmost = 0;
  for (const auto& [part, box] : links.parts) rightmost = std::max(rightmost, box.x1);
  EXPECT_LT(rightmost, drawingWidth);
  // The back reference demands the same x at both ends, so only a vertical line that starts at y
  // 36 matches: the ground rail. Its x is then read from the first group.
  EXPECT_TRUE(std::regex_search(chain, m, std::regex(R"re(<line x1="([0-9]+)" y1="36" x2="\1")re")));
  EXPECT_GT(std::stod(m[1]), rightmost) << "the ground rail right of every part";
  // Escaping: ids and values are text, never markup.
  expectHas(schematic(circuit(
                R"([{"id":"<r&1>","kind":"resistor","value":"1k & <2>"},{"id":"led1","kind":"led","color":"blue"}])",
                R"([{"endpoints":[{"pin":"DOUT"},{"part":"<r&1>","terminal":"a"}]},
                    {"endpoints":[{"part":"<r&1>","terminal":"b"},{"part":"led1","terminal":"anode"}]}])")),
            {"<title>resistor</title>", ">resistor 1k &amp; &lt;2&gt;</text>", ">blue LED</text>",
             R"(fill="#93c5fd" stroke="#ef4444")"},
            "escaping");
}

TEST(Drawings, BreadboardShowsTheRealBoard) {
  const std::string fade = breadboard(lessonModel("fade"));
  // Thirty numbered columns, rows a–j with the gap, the four rails, labelled.
  for (const char* fragment : {">30</text>", ">a</text>", ">j</text>", ">+</text>", ">−</text>",
                               R"x(fill="url(#bbh)")x", ">9 ~</text>", ">GND</text>"})
    EXPECT_NE(fade.find(fragment), std::string::npos) << fragment;
  // Parts and wires where the plan puts them: the resistor's legs in 1e and 4e (x 46 and 100,
  // y 208), the pin 9 wire coming down from the header into column 1 (x 46, row a at y 136).
  expectHas(fade,
            {R"(<line x1="46" y1="208")", R"(<line x1="100" y1="208")", " 46,56 V136\"",
             R"(stroke="#111827")", R"(stroke="#e5e7eb")", R"(data-glow="led")"},
            "fade");
  EXPECT_EQ(fade.find("#1f2937\" stroke-width=\"3\""), std::string::npos);
  EXPECT_TRUE(wirelet::testing::wellFormedXml(fade));
  // Every text on it is at least 12 units high.
  const std::regex sizes(R"x(font-size="([0-9.]+)")x");
  // Looks at every font size in the drawing, not only at those of the labels over the pins.
  for (auto it = std::sregex_iterator(fade.begin(), fade.end(), sizes); it != std::sregex_iterator(); ++it)
    EXPECT_GE(std::stod((*it)[1]), 12);
}

// Each wired pin stands where it is on the board's headers, its wire starts there, and the
// labels over the headers never cover each other.
TEST(Drawings, BreadboardPinsStandWhereTheyAreOnTheBoard) {
  // Maps each pin name to the centre of its head. The pattern spells out radius, colour and
  // attribute order, so if the writer changes them the map comes back empty and the size checks
  // below fail. A pin drawn twice counts once.
  const auto headsOf = [](const std::string& drawing) {
    std::map<std::string, std::pair<double, double>> heads;
    static const std::regex head(R"re(<circle cx="([-0-9.]+)" cy="([-0-9.]+)" r="3.5" fill="#fcd34d" data-pin="([^"]+)"/>)re");
    for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), head); it != std::sregex_iterator(); ++it)
      heads[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
    return heads;
  };
  // Formats the numbers with the writer's own function, so that the text can match exactly. The
  // space at the end matters: without it a head at y 56 would also match a path that starts at y
  // 560.
  const auto startsAt = [](const std::string& drawing, std::pair<double, double> head) {
    return drawing.find("d=\"M" + svg::number(head.first) + "," + svg::number(head.second) + " ") !=
           std::string::npos;
  };
  // Two labels collide only if they share a row and their spans cross. Finding no labels at all
  // returns false, so a pattern that no longer fits the drawing fails the test instead of passing
  // it.
  const auto labelsApart = [](const std::string& drawing) {
    std::vector<std::pair<double, double>> spans;  // one row of labels shares a y
    std::vector<double> rows;
    static const std::regex label(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)" text-anchor="middle" fill="#67e8f9" font-size="12" font-weight="bold">([^<]*)<)re");
    for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), label); it != std::sregex_iterator(); ++it) {
      // Labels are centred on x, so half the estimated width lies on each side: a label 24 wide at
      // x 100 covers 88 to 112.
      const double x = std::stod((*it)[1]), half = svg::textWidth((*it)[3].str(), 12) / 2.0;
      spans.emplace_back(x - half, x + half);
      rows.push_back(std::stod((*it)[2]));
    }
    for (std::size_t i = 0; i < spans.size(); ++i)
      for (std::size_t j = i + 1; j < spans.size(); ++j)
        if (rows[i] == rows[j] && spans[i].first < spans[j].second && spans[j].first < spans[i].second)
          return false;
    return !spans.empty();
  };

  const Json mixed = wirelet::testing::onPins({"D9", "D10", "D22", "D23", "A0"}, {"D53"});
  const std::string drawing = breadboard(mixed);
  auto heads = headsOf(drawing);
  // The positions below are read with the map's index operator, which would quietly add a missing
  // pin at 0, 0; the size check has to come first and stop the test.
  ASSERT_EQ(heads.size(), 7u) << drawing;  // six signal pins and ground
  EXPECT_LT(heads["D10"].first, heads["D9"].first) << "the top header is printed 13 … 0";
  EXPECT_LT(heads["A0"].first, heads["D10"].first) << "the analog header comes first";
  EXPECT_LT(heads["GND"].first, heads["A0"].first) << "ground on the power header";
  EXPECT_EQ(heads["D22"].first, heads["D23"].first) << "the long header holds pins in pairs";
  // The two pins of a pair share an x and lie 10 units apart, the odd one below the even one.
  EXPECT_EQ(heads["D22"].second + 10, heads["D23"].second);
  EXPECT_GT(heads["D53"].first, heads["D23"].first);
  for (const auto& [pin, head] : heads) EXPECT_TRUE(startsAt(drawing, head)) << pin << " has no wire";
  EXPECT_TRUE(labelsApart(drawing));
  EXPECT_TRUE(wirelet::testing::wellFormedXml(drawing));

  // The ESP32: the left header before the right one.
  const std::string esp = breadboard(wirelet::testing::onPins({"GPIO25", "GPIO16"}), esp32());
  heads = headsOf(esp);
  EXPECT_LT(heads["GPIO25"].first, heads["GPIO16"].first);
  for (const auto& [pin, head] : heads) EXPECT_TRUE(startsAt(esp, head)) << pin << " has no wire";

  // Sixteen pins in a row: a full-size breadboard, every pin wired from its place, no label on
  // another.
  std::vector<std::string> leds, buttons;
  // D22 to D29 drive LEDs and D30 to D37 read buttons: sixteen signal pins and ground, which makes
  // the 17 heads expected below.
  for (int i = 0; i < 8; ++i) {
    leds.push_back("D" + std::to_string(22 + i));
    buttons.push_back("D" + std::to_string(30 + i));
  }
  const std::string big = breadboard(wirelet::testing::onPins(leds, buttons));
  heads = headsOf(big);
  EXPECT_EQ(heads.size(), 17u);
  // Column 63 shows that the larger board was chosen; the fade lesson fits on the one with thirty
  // columns.
  EXPECT_NE(big.find(">63</text>"), std::string::npos);
  for (const auto& [pin, head] : heads) EXPECT_TRUE(startsAt(big, head)) << pin << " has no wire";
  EXPECT_TRUE(labelsApart(big));
}

TEST(Drawings, InvalidCircuitsGetAnErrorNotADrawing) {
  // One case for each kind of refusal: no circuit at all, no nets, an unknown pin, an unknown
  // terminal, and a part without an id.
  const Json cases[] = {
      Json(),
      Json::parse(R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor"}]})"),
      circuit(R"([{"id":"r1","kind":"resistor"}])",
              R"([{"endpoints":[{"pin":"D99"},{"part":"r1","terminal":"a"}]}])"),
      circuit(R"([{"id":"r1","kind":"resistor"}])",
              R"([{"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"x"}]}])"),
      circuit(R"([{"kind":"resistor"}])", "[]"),
  };
  for (const Json& c : cases) {
    const auto s = renderSchematic(c, mega());
    const auto b = renderBreadboard(c, mega());
    EXPECT_FALSE(s.has_value()) << c.dump();
    EXPECT_FALSE(b.has_value()) << c.dump();
    // The EXPECT lines above do not stop the test, so the error is read only if there is one. Only
    // the start of the message is fixed; the reason after it may vary.
    if (!s) {
      EXPECT_TRUE(s.error().starts_with("the circuit cannot be drawn: ")) << s.error();
    }
  }
}

TEST(Drawings, HandLaidLessonDrawingsFollowTheBoard) {
  // The lessons are taken by position: 0 is blink, 1 button, 2 fade and 3 nightlight. Reordering
  // the lessons breaks the checks below even if no drawing has changed.
  const auto m = lessonsForBoard(mega());
  const auto e = lessonsForBoard(esp32());
  expectHas(
      m[0].circuit,
      {R"(<svg viewBox="0 0 440 180" font-family="monospace" width="100%" style="max-width:880px;min-width:440px">)",
       R"(<text x="232" y="46" text-anchor="middle" fill="#7dd3fc" font-size="12" font-weight="bold">ARDUINO MEGA 2560</text>)",
       R"(<circle cx="300" cy="92" r="9" fill="#fde68a" stroke="#f59e0b" stroke-width="2"/>)",
       R"(<text x="300" y="74" text-anchor="middle" fill="#67e8f9" font-size="11" font-weight="bold">Pin 13</text>)",
       ">USB</text>", ">built-in LED</text>", ">It's on the board — no wiring needed ✨</text>"},
      "blink");
  // The same lesson on the other board: the built-in LED is labelled GPIO 2 instead of Pin 13.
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
  // These drawings are written by hand, not by the renderers, so the sizes differ: labels of 9
  // units are allowed here, although the drawn ones may not go below 12.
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
  // Runs over all the Mega's lessons; those without a hand-laid drawing have empty text here and
  // pass without being tested.
  for (const auto& lesson : m)
    EXPECT_EQ(lesson.circuit.find("bbm"), std::string::npos) << lesson.id;
}
