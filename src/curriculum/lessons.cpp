/*
 * Builds the lessons offered for a board and, for four of them, a breadboard picture written as
 * SVG. lessonsForBoard makes the built-in lessons on the first request for a board id and keeps
 * them, filters them with suits on each call, then appends the teacher's lessons, which are read
 * from disk again on every call. The folder must therefore be set before lessonsForBoard for its
 * files to appear, and teacherLessonProblems tells what the latest call found. One lock guards the
 * made lessons and circuits, another the teacher's folder and problem list.
 */
#include "curriculum/lessons.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "base/bounded_file.h"
#include "base/utf8.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

namespace {

using svg::attr;

// ---- hand-laid drawings ------------------------------------------------------------------

constexpr std::string_view kGndLabel = "#e2e8f0";
constexpr std::string_view kSignalLabel = "#67e8f9";
constexpr std::string_view kSupplyLabel = "#fbbf24";
constexpr std::string_view kAnalogueLabel = "#22d3ee";

// Wire colours follow the wire's job. kWireGnd joins the board's GND pin to the rail, while
// kWireReturn brings an LED column or the 10 kΩ resistor down to it; the button keeps kWireInput
// on both of its sides.
constexpr std::string_view kWireGnd = "#1f2937";
constexpr std::string_view kWireInput = "#3b82f6";
constexpr std::string_view kWireOutput = "#f97316";
constexpr std::string_view kWirePwm = "#8b5cf6";
constexpr std::string_view kWireSupply = "#f87171";
constexpr std::string_view kWireSense = "#22d3ee";
constexpr std::string_view kWireReturn = "#22c55e";

constexpr std::string_view kCaption = "#7a6c4f";

// Resistor colour code, read from the top: two digits, then the power of ten. Red, red, brown is
// 22 × 10 = 220 Ω; in the next array brown, black, orange is 10 × 1000 = 10 kΩ. A changed value
// needs its caption changed as well.
constexpr std::array<std::string_view, 3> k220Bands{"#dc2626", "#dc2626", "#92400e"};
constexpr std::array<std::string_view, 3> k10kBands{"#92400e", "#1f2937", "#f97316"};

// The pieces the three breadboard drawings share.
class Bench {
 public:
  // The dot pattern is defined first, and pattern_ keeps the reference that breadboard() fills its
  // field with. Each drawing passes its own patternId, because ids are shared across a page when
  // several SVGs are placed inline in it. SVG paints in the order written, so callers lay the
  // breadboard before the rail, wires and parts that lie on it.
  Bench(double width, double height, std::string_view patternId) : out_(width, height) {
    out_.open("defs");
    out_.open("pattern", {attr("id", patternId), attr("width", 18), attr("height", 18),
                          attr("patternUnits", "userSpaceOnUse")});
    out_.empty("circle", {attr("cx", 5), attr("cy", 5), attr("r", 2.2), attr("fill", "#d8cbb0")});
    out_.close("pattern");
    out_.close("defs");
    pattern_ = "url(#" + std::string(patternId) + ")";
  }

  void strip(double x, double y, double w, double h, const Board& board, double nameX, double nameY,
             bool usb) {
    out_.empty("rect",
               {attr("x", x), attr("y", y), attr("width", w), attr("height", h), attr("rx", 10),
                attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", 2)});
    // The USB socket has a fixed place, x 42 to 66 and y 26 to 42, that does not follow x and y.
    // It fits a strip whose corner is at (34, 10), as in the drawings below; moving the strip
    // means moving these numbers too.
    if (usb)
      out_.empty("rect", {attr("x", 42), attr("y", 26), attr("width", 24), attr("height", 16),
                          attr("rx", 2), attr("fill", "#0b2030"), attr("stroke", "#1e3a5f")});
    out_.element("text",
                 {attr("x", nameX), attr("y", nameY), attr("text-anchor", "middle"),
                  attr("fill", "#7dd3fc"), attr("font-size", 11), attr("font-weight", "bold")},
                 base::asciiUpper(board.name));
  }

  // Only the pin's dot follows dotY; the label stays at y 46. Wires from a pin start at the same x
  // and dotY, so the two must be changed together.
  void header(double x, double dotY, std::string_view label, std::string_view colour) {
    out_.element("text",
                 {attr("x", x), attr("y", 46), attr("text-anchor", "middle"), attr("fill", colour),
                  attr("font-size", 11), attr("font-weight", "bold")},
                 label);
    out_.empty("circle", {attr("cx", x), attr("cy", dotY), attr("r", 4), attr("fill", "#fcd34d")});
  }

  void breadboard(double x, double y, double w, double h, double fieldX, double fieldY,
                  double fieldW, double fieldH) {
    out_.empty("rect",
               {attr("x", x), attr("y", y), attr("width", w), attr("height", h), attr("rx", 8),
                attr("fill", "#efe9dc"), attr("stroke", "#cfc6b2"), attr("stroke-width", 2)});
    out_.empty("rect", {attr("x", fieldX), attr("y", fieldY), attr("width", fieldW),
                        attr("height", fieldH), attr("fill", pattern_)});
  }

  // The rail starts at x 56 whatever the board's size, and the minus sign ends just left of it, 4
  // lower than the line because SVG places text by its baseline. Wires that go to ground must end
  // at this same y.
  void gndRail(double y, double right, double captionY) {
    out_.empty("line", {attr("x1", 56), attr("y1", y), attr("x2", right), attr("y2", y),
                        attr("stroke", "#3b82f6"), attr("stroke-width", 3)});
    out_.element("text",
                 {attr("x", 48), attr("y", y + 4), attr("text-anchor", "end"),
                  attr("fill", "#60a5fa"), attr("font-size", 12), attr("font-weight", "bold")},
                 "−");
    out_.element("text",
                 {attr("x", right), attr("y", captionY), attr("text-anchor", "end"),
                  attr("fill", "#94a3b8"), attr("font-size", 10)},
                 "GND rail (−)");
  }

  void wire(std::string_view d, std::string_view colour, double width = 3.5) {
    out_.empty("path", {attr("d", d), attr("fill", "none"), attr("stroke", colour),
                        attr("stroke-width", width), attr("stroke-linecap", "round")});
  }
  // A straight vertical wire: x 250 from 62 to 184 becomes a path from (250, 62) to (250, 184).
  // Bent wires pass their own path text to the overload above.
  void wire(double x, double y1, double y2, std::string_view colour) {
    wire("M" + svg::number(x) + "," + svg::number(y1) + " L" + svg::number(x) + "," +
             svg::number(y2),
         colour);
  }

  void lead(double x, double y1, double y2) {
    out_.empty("line", {attr("x1", x), attr("y1", y1), attr("x2", x), attr("y2", y2),
                        attr("stroke", "#9ca3af"), attr("stroke-width", 2.5)});
  }

  // Body with its top-left corner at (x, y); bands 6, 12 and 18 below the top.
  void resistor(double x, double y, std::array<std::string_view, 3> bands) {
    // The body is 14 wide and x is its left edge, so a resistor on a wire at x 80 is placed at 73.
    // The bands fill only the upper part of the 30 high body, which shows the end to read from.
    out_.empty("rect", {attr("x", x), attr("y", y), attr("width", 14), attr("height", 30),
                        attr("rx", 3), attr("fill", "#e6cfa6"), attr("stroke", "#b89b6a")});
    for (int i = 0; i < 3; ++i)
      out_.empty("line",
                 {attr("x1", x), attr("y1", y + 6 * (i + 1)), attr("x2", x + 14),
                  attr("y2", y + 6 * (i + 1)), attr("stroke", bands[i]), attr("stroke-width", 2)});
  }

  void caption(double x, double y, std::string_view text, std::string_view anchor = "start") {
    // "start" is what SVG assumes when text-anchor is absent, so the attribute is written only for
    // other anchors.
    if (anchor == "start")
      out_.element(
          "text", {attr("x", x), attr("y", y), attr("fill", kCaption), attr("font-size", 9)}, text);
    else
      out_.element("text",
                   {attr("x", x), attr("y", y), attr("text-anchor", anchor), attr("fill", kCaption),
                    attr("font-size", 9)},
                   text);
  }

  // The usual LED column under a pin: wire down to a 220 Ω resistor, a lead, the LED, and its
  // return to the rail. The value caption sits beside the resistor; "+" marks the anode.
  void ledColumn(double x, double top, double resistorTop, double rail, std::string_view wireColour,
                 double valueX, std::string_view valueAnchor, double plusX) {
    // Each piece starts where the one above ends. With resistorTop 166 the resistor covers 166 to
    // 196, the lead 196 to 206, the LED of radius 12 around 218 covers 206 to 230, and the return
    // runs from 230 to the rail. The rail must thus lie more than 64 below resistorTop, and a new
    // LED radius means new offsets here.
    wire(x, top, resistorTop, wireColour);
    resistor(x - 7, resistorTop, k220Bands);
    caption(valueX, resistorTop + 18, "220Ω", valueAnchor);
    lead(x, resistorTop + 30, resistorTop + 40);
    led(x, resistorTop + 52, x + 20, resistorTop + 54, plusX, resistorTop + 48);
    wire(x, resistorTop + 64, rail, kWireReturn);
  }

  void led(double cx, double cy, double labelX, double labelY, double plusX, double plusY) {
    out_.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 12), attr("fill", "#fca5a5"),
                          attr("stroke", "#ef4444"), attr("stroke-width", 2)});
    caption(labelX, labelY, "LED");
    out_.element("text",
                 {attr("x", plusX), attr("y", plusY), attr("fill", "#ef4444"),
                  attr("font-size", 11), attr("font-weight", "bold")},
                 "+");
  }

  // Lets a drawing add its own parts to the same SVG; they land on top of whatever has been
  // written so far.
  svg::Writer& out() { return out_; }
  std::string finish() { return out_.finish(); }

 private:
  svg::Writer out_;
  std::string pattern_;
};

std::string blinkDrawing(const Board& board) {
  // This drawing shows the board alone, since the LED is built in, so it uses a plain writer and
  // none of the Bench pieces.
  svg::Writer out(440, 180);
  out.empty("rect",
            {attr("x", 60), attr("y", 22), attr("width", 320), attr("height", 120), attr("rx", 14),
             attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", 2)});
  out.empty("rect", {attr("x", 74), attr("y", 44), attr("width", 26), attr("height", 18),
                     attr("rx", 3), attr("fill", "#0b2030"), attr("stroke", "#1e3a5f")});
  out.element("text",
              {attr("x", 87), attr("y", 80), attr("text-anchor", "middle"), attr("fill", "#64748b"),
               attr("font-size", 8)},
              "USB");
  out.element("text",
              {attr("x", 232), attr("y", 46), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", 12), attr("font-weight", "bold")},
              base::asciiUpper(board.name));
  out.empty("circle", {attr("cx", 300), attr("cy", 92), attr("r", 9), attr("fill", "#fde68a"),
                       attr("stroke", "#f59e0b"), attr("stroke-width", 2)});
  out.element("text",
              {attr("x", 300), attr("y", 74), attr("text-anchor", "middle"),
               attr("fill", "#67e8f9"), attr("font-size", 11), attr("font-weight", "bold")},
              board.labels.led);
  out.element("text",
              {attr("x", 300), attr("y", 120), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", 9)},
              "built-in LED");
  out.element("text",
              {attr("x", 220), attr("y", 166), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", 11)},
              "It's on the board — no wiring needed ✨");
  return out.finish();
}

std::string buttonDrawing(const Board& board) {
  Bench b(460, 344, "bbBtn");
  b.strip(34, 10, 392, 58, board, 232, 23, true);
  b.header(130, 62, "GND", kGndLabel);
  b.header(250, 62, board.labels.dIn, kSignalLabel);
  b.header(352, 62, board.labels.dOut, kSignalLabel);
  b.breadboard(34, 150, 392, 182, 50, 160, 360, 120);
  b.gndRail(300, 404, 320);
  b.wire(130, 62, 300, kWireGnd);
  b.wire(250, 62, 184, kWireInput);
  auto& out = b.out();
  // The button's body spans y 184 to 216, exactly the gap between the wire from the pin and the
  // wire to the rail, so the input reaches GND only through the button.
  out.empty("rect",
            {attr("x", 228), attr("y", 184), attr("width", 44), attr("height", 32), attr("rx", 5),
             attr("fill", "#475569"), attr("stroke", "#334155"), attr("stroke-width", 2)});
  out.empty("circle", {attr("cx", 250), attr("cy", 200), attr("r", 8), attr("fill", "#64748b"),
                       attr("stroke", "#94a3b8")});
  b.caption(250, 232, "button", "middle");
  b.wire(250, 216, 300, kWireInput);
  b.ledColumn(352, 62, 166, 300, kWireOutput, 372, "start", 332);
  return b.finish();
}

std::string fadeDrawing(const Board& board) {
  Bench b(460, 320, "bbFade");
  b.strip(34, 10, 392, 58, board, 232, 23, true);
  b.header(150, 62, "GND", kGndLabel);
  b.header(320, 62, board.labels.pwm, kSignalLabel);
  b.out().element("text",
                  {attr("x", 392), attr("y", 46), attr("text-anchor", "middle"),
                   attr("fill", "#a78bfa"), attr("font-size", 9)},
                  "PWM");
  b.breadboard(34, 146, 392, 166, 50, 156, 360, 108);
  b.gndRail(284, 404, 304);
  b.wire(150, 62, 284, kWireGnd);
  b.ledColumn(320, 62, 160, 284, kWirePwm, 340, "start", 300);
  return b.finish();
}

std::string nightlightDrawing(const Board& board) {
  Bench b(470, 352, "bbNight");
  b.strip(34, 10, 402, 56, board, 235, 22, false);
  b.header(80, 60, board.vcc, kSupplyLabel);
  b.header(150, 60, board.labels.adc, kAnalogueLabel);
  b.header(230, 60, "GND", kGndLabel);
  b.header(380, 60, board.labels.pwm, kSignalLabel);
  b.breadboard(34, 150, 402, 190, 50, 160, 370, 130);
  b.gndRail(312, 414, 330);
  b.wire(230, 60, 312, kWireGnd);
  b.wire(80, 60, 150, kWireSupply);
  auto& out = b.out();
  out.empty("circle", {attr("cx", 80), attr("cy", 166), attr("r", 13), attr("fill", "#1e293b"),
                       attr("stroke", "#a5f3fc"), attr("stroke-width", 2)});
  out.empty("path", {attr("d", "M74,162 l5,-4 l-5,-4 M86,170 l-5,4 l5,4"), attr("fill", "none"),
                     attr("stroke", "#a5f3fc"), attr("stroke-width", 1.4)});
  b.caption(100, 162, "LDR");
  b.lead(80, 179, 194);
  // The sense wire leaves the point between the LDR and the 10 kΩ resistor and ends at the
  // analogue pin's header, so its 150 and 60 must match that header. The two parts divide the
  // supply: more light lowers the LDR's resistance and raises the voltage here, and an LDR at 10
  // kΩ gives half the supply.
  b.wire("M80,196 L150,196 L150,60", kWireSense, 3);
  out.empty("circle", {attr("cx", 80), attr("cy", 196), attr("r", 3.5), attr("fill", "#22c55e")});
  b.resistor(73, 206, k10kBands);
  b.caption(100, 224, "10kΩ");
  b.wire(80, 236, 312, kWireReturn);
  // The value caption and the plus sign go to the left of this column, at 356 and 362, while the
  // LED's own label stays on the right at 400.
  b.ledColumn(380, 60, 160, 312, kWirePwm, 356, "end", 362);
  return b.finish();
}

using Drawing = std::string (*)(const Board&);

// The first four lessons' hand-laid drawings, shown where a circuit cannot be drawn.
Drawing handLaid(std::string_view id) {
  const std::pair<std::string_view, Drawing> kDrawings[] = {{"blink", blinkDrawing},
                                                             {"button", buttonDrawing},
                                                             {"fade", fadeDrawing},
                                                             {"nightlight", nightlightDrawing}};
  for (const auto& [lesson, drawing] : kDrawings)
    if (lesson == id) return drawing;
  // Any other id has no drawing; makeLessons checks for the null and uses an empty string instead
  // of calling it.
  return nullptr;
}

// A lesson file made for a board, with its hand-laid drawing ("" for none).
Lesson lessonOf(const LessonFile& file, BoardLesson made, std::string drawing) {
  // A lesson whose starter sketch does it all has no other solution.
  std::string solution = made.solution.empty() ? made.code.en : std::move(made.solution);
  // The solution is settled before this point because it may be a copy of code.en, and made.code
  // is moved away below. The initialisers must keep the order in which Lesson declares its fields.
  // `circuit` holds the drawing's SVG text, `circuitModel` the circuit itself.
  return {.id = file.id,
          .stars = file.stars,
          .title = std::move(made.title),
          .intro = std::move(made.intro),
          .parts = std::move(made.parts),
          .circuit = std::move(drawing),
          .circuitModel = std::move(made.circuit),
          .code = std::move(made.code),
          .goal = std::move(made.goal),
          .solution = std::move(solution),
          .check = std::move(made.check)};
}

// The built-in lesson files, read once; they were checked when the app was built.
const std::vector<LessonFile>& builtInFiles() {
  // A local static is initialised once even when threads arrive together. The vector never changes
  // afterwards, so the pointers to its elements that makeLessons hands out stay valid. A source
  // that does not read is left out.
  static const std::vector<LessonFile> kFiles = [] {
    std::vector<LessonFile> files;
    for (const LessonSource& source : builtInLessonSources())
      if (auto file = readLessonFile(source.text)) files.push_back(std::move(*file));
    return files;
  }();
  return kFiles;
}

// Every built-in lesson that names `board`, made for it; a circuit that reads the same on
// several boards (one of roles only) is one shared value for all of them.
std::vector<std::pair<const LessonFile*, Lesson>> makeLessons(
    const Board& board, std::map<std::string, SharedCircuit>& circuits) {
  std::vector<std::pair<const LessonFile*, Lesson>> lessons;
  for (const LessonFile& file : builtInFiles()) {
    if (std::find(file.boards.begin(), file.boards.end(), board.id) == file.boards.end()) continue;
    auto made = lessonFor(file, board);
    if (!made) continue;  // cannot happen: the build checked every file on its boards
    // The circuit's record, dumped as text, is the key: two boards share a circuit when the texts
    // are equal, and one differing pin name gives two entries. A new key starts out empty and is
    // filled by the first lesson that has it.
    SharedCircuit& circuit = circuits[made->circuit->record().dump()];
    if (!circuit) circuit = std::move(made->circuit);
    const Drawing drawing = handLaid(file.id);
    // Needed in both cases: a first circuit has just been moved out of `made`, and a later equal
    // one is replaced here by the value already shared.
    made->circuit = circuit;
    lessons.emplace_back(&file, lessonOf(file, std::move(*made), drawing ? drawing(board) : ""));
  }
  return lessons;
}

}  // namespace

// The goal, solution and check are left out of the JSON. circuitModel is dereferenced without a
// test, so a lesson must have one; `circuit` may be an empty string when there is no drawing.
Json Lesson::toJson() const {
  const auto bilingual = [](const Bilingual& text) {
    return Json{{"en", text.en}, {"zh", text.zh}};
  };
  Json lesson = Json::object();
  lesson["id"] = id;
  lesson["stars"] = stars;
  lesson["title"] = bilingual(title);
  lesson["intro"] = bilingual(intro);
  lesson["parts"] = bilingual(parts);
  lesson["circuit"] = circuit;
  lesson["circuitModel"] = circuitModel->record();
  lesson["code"] = bilingual(code);
  return lesson;
}

namespace {

// The limit, 262,144, is for files from the teacher's folder; the built-in sources are already in
// memory and do not pass through it.
constexpr std::size_t kMaxLessonFile = 256 * 1024;

// `lock` guards both the folder and the problems; hold it for any use of either.
struct TeacherLessons {
  std::mutex lock;
  std::filesystem::path folder;
  std::vector<std::string> problems;
};
TeacherLessons& teacher() {
  static TeacherLessons kept;
  return kept;
}

// The teacher's lessons for `board`, read now, after `builtIn`; what cannot be used is kept as
// a problem instead.
void addTeacherLessons(const Board& board, std::vector<Lesson>& lessons) {
  TeacherLessons& t = teacher();
  // Held until all files are read, so the folder cannot change halfway and nobody sees a
  // half-filled problem list. The list is cleared before the folder is tested, so unsetting the
  // folder also removes old problems at the next call.
  std::lock_guard hold(t.lock);
  t.problems.clear();
  if (t.folder.empty()) return;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // With the error code, a folder that cannot be opened yields an empty loop instead of an
  // exception, and then no teacher lessons are added. The extension must match exactly, so
  // "a.LESSON" is passed over.
  for (const auto& entry : std::filesystem::directory_iterator(t.folder, error))
    if (entry.path().extension() == ".lesson") files.push_back(entry.path());
  // Directory order is unspecified. Sorting fixes the order of the lessons and which file wins a
  // shared id: of a.lesson and b.lesson with the same id, a.lesson is used and b.lesson reported.
  std::sort(files.begin(), files.end());
  // A built-in lesson's id is taken on every board, also where that lesson is not offered: a
  // child's progress and work are kept by lesson id.
  std::vector<std::string> ids;
  for (const LessonFile& file : builtInFiles()) ids.push_back(file.id);
  for (const Lesson& lesson : lessons) ids.push_back(lesson.id);
  for (const std::filesystem::path& path : files) {
    const std::string name = path.filename().string();
    // A pipe, a device or a huge file in the folder is refused before it is read.
    const auto text = base::readBoundedFile(path, kMaxLessonFile);
    if (!text) {
      t.problems.push_back(name + ": cannot be used as a lesson: " + text.error());
      continue;
    }
    auto file = readLessonFile(*text);
    if (!file) {
      t.problems.push_back(name + ": " + file.error());
      continue;
    }
    if (std::find(ids.begin(), ids.end(), file->id) != ids.end()) {
      t.problems.push_back(name + ": another lesson already has the id \"" + file->id + "\"");
      continue;
    }
    // A lesson for other boards is no mistake, so it is skipped without a problem. The id test
    // comes first, so a clash with a built-in id is reported whichever board is asked for.
    if (!suits(*file, board)) continue;
    auto made = lessonFor(*file, board);
    if (!made) {
      t.problems.push_back(name + ": " + board.id + ": " + made.error());
      continue;
    }
    // An id is taken only once its lesson has been made. A file that does not suit this board or
    // fails on it leaves its id free for a later file.
    ids.push_back(file->id);
    lessons.push_back(lessonOf(*file, std::move(*made), ""));
  }
}

}  // namespace

// Nothing is read here: the new folder, or an empty path for none, takes effect at the next
// lessonsForBoard, and until then the old problems remain.
void setTeacherLessonFolder(std::filesystem::path folder) {
  std::lock_guard hold(teacher().lock);
  teacher().folder = std::move(folder);
}

// Returns a copy made under the lock. It describes the last lessonsForBoard call only, so asking
// for a second board replaces what was found for the first.
std::vector<std::string> teacherLessonProblems() {
  std::lock_guard hold(teacher().lock);
  return teacher().problems;
}

std::vector<Lesson> lessonsForBoard(const Board& board) {
  // Made once per board, so a lesson is one value however often it is asked for.
  static std::mutex lock;
  // Keyed by board id alone: labels and other board details come from the Board of the first call
  // with that id.
  static std::map<std::string, std::vector<std::pair<const LessonFile*, Lesson>>> made;
  static std::map<std::string, SharedCircuit> circuits;
  // Held through the teacher's files as well, so calls run one at a time. The teacher's lock is
  // taken inside this one; keep that order, as the reverse elsewhere could deadlock.
  std::lock_guard hold(lock);
  auto [at, fresh] = made.try_emplace(board.id);
  if (fresh) at->second = makeLessons(board, circuits);
  std::vector<Lesson> lessons;
  // suits is asked again on every call, so its answer is not frozen with the kept lessons. The
  // caller gets copies and can change its list without touching the kept one.
  for (const auto& [file, lesson] : at->second)
    if (suits(*file, board)) lessons.push_back(lesson);
  // Must follow the built-in lessons, whose ids in this list count as taken and which are to come
  // first.
  addTeacherLessons(board, lessons);
  return lessons;
}

}  // namespace wirelet::curriculum
