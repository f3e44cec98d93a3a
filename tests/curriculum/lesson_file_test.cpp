// Lesson files as a teacher writes them: read, filled for each board, refused with a reason that
// names what to mend; and goals judged from what the parts did.
#include "curriculum/lesson_file.h"

#include <gtest/gtest.h>

#include "curriculum/lesson_goal.h"
#include "curriculum/lessons.h"
#include "support/scratch_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace wirelet::curriculum;
using Json = nlohmann::ordered_json;

namespace {

// A small lesson of our own: one LED on a pin of its own on each board.
std::string lessonFile(const std::string& change = "", const std::string& with = "") {
  std::string text = R"(id: glow
stars: ★
boards: mega uno esp32

[title.en]
Glow on {label.lamp}
[title.zh]
在 {label.lamp} 上发光
[intro.en]
An LED on {short}.
[intro.zh]
{short} 上的一颗 LED。
[parts.en]
Needs: LED
[parts.zh]
需要：LED
[goal.en]
It glows.
[goal.zh]
它亮了。
[code]
const int lamp = {pin.lamp}; // the lamp
void setup() { pinMode(lamp, OUTPUT); digitalWrite(lamp, HIGH); }
void loop() {}
[code.zh]
// the lamp => // 灯
[pins]
lamp: D10 esp32=GPIO25
[circuit]
{"schemaVersion": 1,
 "parts": [{"id": "r1", "kind": "resistor", "value": "220Ω"}, {"id": "led1", "kind": "led"}],
 "nets": [{"endpoints": [{"pin": "{pin.lamp}"}, {"part": "r1", "terminal": "a"}]},
          {"endpoints": [{"part": "r1", "terminal": "b"}, {"part": "led1", "terminal": "anode"}]},
          {"endpoints": [{"part": "led1", "terminal": "cathode"}, {"pin": "GND"}]}]}
[check]
{"seconds": 1, "goal": [{"lit": "led1"}]}
)";
  // This replaces the first match and leaves later ones alone. If the text to change is not found,
  // find gives npos and replace throws std::out_of_range, so a case that no longer fits the
  // template fails loudly instead of testing an unchanged file.
  if (!change.empty()) text.replace(text.find(change), change.size(), with);
  return text;
}

}  // namespace

// The file is read once and then filled separately for three boards, so a pin chosen for one board
// must not leak into another.
TEST(LessonFiles, AFileIsFilledForEachBoardWithItsOwnPins) {
  const auto file = readLessonFile(lessonFile());
  ASSERT_TRUE(file) << file.error();
  const auto mega = lessonFor(*file, *findBoard("mega"));
  const auto esp32 = lessonFor(*file, *findBoard("esp32"));
  ASSERT_TRUE(mega && esp32);
  // The one entry "lamp: D10" shows up in three forms on the Mega: the label "Pin 10 ~" in the
  // title, the number 10 in the sketch, and the name D10 in the circuit.
  EXPECT_EQ(mega->title.en, "Glow on Pin 10 ~");
  EXPECT_EQ(esp32->title.zh, "在 GPIO 25 上发光");
  EXPECT_TRUE(mega->code.en.starts_with("const int lamp = 10; // the lamp\n")) << mega->code.en;
  // The Chinese sketch is the [code] section with its comment swapped by the [code.zh] line "//
  // the lamp => // 灯", so the pin number 25 has to arrive there as well.
  EXPECT_TRUE(esp32->code.zh.starts_with("const int lamp = 25; // 灯\n")) << esp32->code.zh;
  EXPECT_EQ(mega->circuit->record()["nets"][0]["endpoints"][0]["pin"], "D10");
  EXPECT_EQ(esp32->circuit->record()["nets"][0]["endpoints"][0]["pin"], "GPIO25");
  EXPECT_TRUE(lessonFileProblems(lessonFile()).empty());
  // A bare pin is on the Uno's header, so the Uno has it too; a board's own line comes first.
  const auto uno = lessonFor(*file, *findBoard("uno"));
  // The result is checked before use, because the next line reads through it and the message shows
  // why filling failed.
  ASSERT_TRUE(uno) << uno.error();
  EXPECT_TRUE(uno->code.en.starts_with("const int lamp = 10;")) << uno->code.en;
  // With "D10 uno=D9" the Uno takes its own D9, while the Mega, which has no entry of its own,
  // still falls back to the bare D10.
  const auto own = readLessonFile(lessonFile("lamp: D10", "lamp: D10 uno=D9"));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(lessonFor(*own, *findBoard("uno"))->circuit->record()["nets"][0]["endpoints"][0]["pin"], "D9");
  EXPECT_EQ(lessonFor(*own, *findBoard("mega"))->circuit->record()["nets"][0]["endpoints"][0]["pin"], "D10");
}

TEST(LessonFiles, AFileThatCannotBeUsedIsRefusedWithItsReason) {
  // A row makes one change to the good lesson, so the reason it expects can come from that change
  // alone. A fault that is the same on the three boards is expected under mega, the first on the
  // boards line; GPIO6 is written for the ESP32 and is reported under esp32.
  const struct {
    const char* what;
    std::string text;
    const char* problem;
  } cases[] = {
      {"no id", lessonFile("id: glow\n", ""), "the lesson has no id"},
      {"a bad id", lessonFile("id: glow", "id: Glow!"), "an id is made of a–z, 0–9, _ and -"},
      {"an unknown board", lessonFile("boards: mega uno esp32", "boards: mega nano"),
       "no board called \"nano\""},
      {"a pin given twice for a board", lessonFile("lamp: D10", "lamp: D10 D11"),
       "a pin is written \"name: D10 esp32=GPIO25\", each board once"},
      {"a missing language", lessonFile("[title.zh]\n在 {label.lamp} 上发光\n", ""),
       "the lesson has no [title.zh]"},
      {"an unknown section", lessonFile("[check]", "[checks]"), "unknown section [checks]"},
      {"a section twice", lessonFile("[goal.zh]", "[goal.en]"), "[goal.en] comes twice"},
      {"a pin the board lacks", lessonFile("esp32=GPIO25", "esp32=GPIO6"),
       "esp32: [pins] lamp: GPIO6 is not a pin of the ESP32 Dev Module"},
      {"a pin not in [pins]", lessonFile("{pin.lamp}; // the", "{pin.lmp}; // the"),
       "mega: {pin.lmp} names no pin of mega in [pins]"},
      {"a board field misspelt… left as it is, then a circuit that does not pass",
       lessonFile("\"terminal\": \"cathode\"", "\"terminal\": \"cathod\""), "mega: [circuit]: "},
      {"circuit not JSON", lessonFile("{\"schemaVersion\": 1,", "{schemaVersion: 1,"),
       "mega: [circuit] is not JSON"},
      {"a goal on a part the circuit lacks", lessonFile("\"lit\": \"led1\"", "\"lit\": \"led9\""),
       "mega: [check]: lit: the circuit has no part \"led9\""},
      {"a goal the board cannot judge", lessonFile("{\"lit\": \"led1\"}", "{\"glows\": \"led1\"}"),
       "mega: [check]: a goal is one of lit, dark"},
      {"a comment's Chinese without its arrow",
       lessonFile("// the lamp => // 灯", "// the lamp // 灯"),
       "a comment's Chinese is written \"// english => // 中文\""},
  };
  for (const auto& c : cases) {
    const auto problems = lessonFileProblems(c.text);
    // Stopping here matters, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_NE(problems.front().find(c.problem), std::string::npos)
        << c.what << ": " << problems.front();
  }
}

TEST(LessonFiles, TheBuiltInLessonsAreTheFilesInOrderAndPass) {
  const auto sources = builtInLessonSources();
  // The minimum also guards sources[0] below, which would be out of range on an empty list.
  ASSERT_GE(sources.size(), 4u);
  for (const LessonSource& source : sources)
    EXPECT_TRUE(lessonFileProblems(source.text).empty()) << source.name;
  EXPECT_EQ(sources[0].name, "01-blink.lesson");
}

// A teacher's lesson files beside the store come after the built-in ones; those that cannot be
// used are listed with their reason and never stop the rest.
TEST(LessonFiles, ATeachersLessonsFollowTheBuiltInOnesAndBadFilesAreListed) {
  const wirelet::testing::ScratchDir folder("teacher-lessons");
  // The stream is a temporary that closes at the end of the statement, so the text is fully
  // written before the folder is read. Binary mode keeps the line ends as given.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
  };
  // The letters a to h in front of the names fix the order in which the refusals are expected.
  write("a-glow.lesson", lessonFile());
  write("b-broken.lesson", lessonFile("[circuit]", "[wiring]"));
  write("c-twice.lesson", lessonFile("id: glow", "id: blink"));
  // This name does not end in .lesson, so the file is expected neither among the lessons nor among
  // the problems.
  write("notes.txt", "not a lesson");
  // What cannot be a lesson file is refused before it is read: a pipe nobody writes to, a device
  // behind a link, a folder, a file past the cap.
  ASSERT_EQ(::mkfifo((folder / "d-pipe.lesson").c_str(), 0600), 0);
  // /dev/zero has no end, so an attempt to read the link's target to its end would not finish.
  std::filesystem::create_symlink("/dev/zero", folder / "e-zero.lesson");
  std::filesystem::create_directory(folder / "f-folder.lesson");
  // resize_file needs a file that exists. The comma expression first creates an empty one through
  // a temporary stream, then yields its path, and the file grows to 50 MB against a cap of 256 KB.
  std::filesystem::resize_file((std::ofstream(folder / "g-huge.lesson"), folder / "g-huge.lesson"),
                               50 * 1024 * 1024);
  // A built-in lesson's id is taken on a board that does not offer that lesson too.
  write("h-esp.lesson", lessonFile("id: glow", "id: lcd_hello"));
  // The folder is a setting that outlives this call and affects later lesson lists, so results are
  // gathered first and checked after it has been cleared.
  setTeacherLessonFolder(folder.path());
  const auto lessons = lessonsForBoard(*findBoard("mega"));
  const auto problems = teacherLessonProblems();
  const auto espLessons = lessonsForBoard(*findBoard("esp32"));
  const auto espProblems = teacherLessonProblems();
  // Clearing comes before the checks because a failing ASSERT leaves the test at once, and the
  // folder would then stay set for the tests that follow.
  setTeacherLessonFolder({});
  // The Mega has 16 built-in lessons, and of the teacher's files just a-glow is usable, which
  // makes 17.
  ASSERT_EQ(lessons.size(), 17u);
  EXPECT_EQ(lessons.back().id, "glow");
  EXPECT_EQ(lessons.back().title.en, "Glow on Pin 10 ~");
  const std::vector<std::string> expected{
      "b-broken.lesson: line 29: unknown section [wiring]",
      "c-twice.lesson: another lesson already has the id \"blink\"",
      "d-pipe.lesson: cannot be used as a lesson: it is not a regular file",
      "e-zero.lesson: cannot be used as a lesson: it is not a regular file",
      "f-folder.lesson: cannot be used as a lesson: it is a folder, not a file",
      "g-huge.lesson: cannot be used as a lesson: it is too big (more than 256 KB)",
      "h-esp.lesson: another lesson already has the id \"lcd_hello\""};
  // Eight names end in .lesson and one is used, so seven reasons remain, in order of file name.
  EXPECT_EQ(problems, expected);
  // The ESP32 does not offer lcd_hello, yet h-esp.lesson is refused there too, so the list of
  // problems does not depend on the board asked for.
  EXPECT_EQ(espProblems, expected);
  EXPECT_EQ(espLessons.back().id, "glow");
  // With the folder cleared, both the extra lesson and the reasons must be gone.
  EXPECT_EQ(lessonsForBoard(*findBoard("mega")).size(), 16u);
  EXPECT_TRUE(teacherLessonProblems().empty());
}

// What the parts did, as the virtual board tells it, judged against goals.
TEST(LessonGoals, GoalsAreJudgedFromWhatThePartsDid) {
  const auto events = [](std::initializer_list<const char*> lines) {
    std::vector<Json> out;
    for (const char* line : lines) out.push_back(Json::parse(line));
    return out;
  };
  // Red goes out and green comes on at the same 1000 ms, with the off event first. Such a handover
  // must not count as two lights together. Green is lit from 1000 to 2000 ms, so a stretch from
  // 1100 to 1900 passes and one from 900 fails.
  const auto traffic =
      events({R"({"ms":0,"part":"r","glow":1})", R"({"ms":1000,"part":"r","glow":0})",
              R"({"ms":1000,"part":"g","glow":1})", R"({"ms":2000,"part":"g","glow":0})",
              R"({"ms":2000,"part":"y","glow":1})"});
  // Green comes on at 1000 ms while red stays lit until 1500, so the verdict names 1000 ms, the
  // moment the overlap began.
  const auto overlap =
      events({R"({"ms":0,"part":"r","glow":1})", R"({"ms":1000,"part":"g","glow":1})",
              R"({"ms":1500,"part":"r","glow":0})", R"({"ms":2000,"part":"y","glow":1})"});
  const auto servo =
      events({R"({"ms":10,"part":"s","angle":90})", R"({"ms":500,"part":"s","angle":10})",
              R"({"ms":900,"part":"s","angle":170})"});
  // Pitch 0 is silence and not a note, so these four events make three notes: 262, 294 and 330.
  const auto notes =
      events({R"({"ms":0,"part":"p","pitch":262})", R"({"ms":300,"part":"p","pitch":294})",
              R"({"ms":600,"part":"p","pitch":0})", R"({"ms":700,"part":"p","pitch":330})"});
  // The display rows are padded with spaces to 16 characters. The reason given for a wrong
  // greeting shows “Hello!” without that padding and without the blank second row. The serial line
  // carries no part.
  const auto screen =
      events({R"({"ms":50,"part":"lcd","text":["Hello!          ","                "]})",
              R"({"ms":90,"serial":"temp: 25 C"})"});
  const struct {
    const char* what;
    std::vector<Json> seen;
    const char* goal;
    bool met;
    const char* why;
  } cases[] = {
      {"three lights in turn", traffic, R"([{"alone": ["r", "y", "g"]}])", true,
       "r, y and g each lit, never two at once"},
      {"two lights together", overlap, R"([{"alone": ["r", "y", "g"]}])", false,
       "r and g were lit together at 1000 ms"},
      {"a light never lit", traffic, R"([{"alone": ["r", "y", "b"]}])", false, "b was never lit"},
      {"lit through a stretch", traffic, R"([{"lit": "g", "from": 1100, "to": 1900}])", true,
       "g lit all through 1100–1900 ms"},
      {"not lit through a stretch", traffic, R"([{"lit": "g", "from": 900, "to": 1900}])", false,
       "g was not lit all through 900–1900 ms"},
      {"a servo's sweep", servo, R"([{"angle": "s", "below": 20}, {"angle": "s", "above": 160}])",
       true, "s turned below 20°; s turned above 160°"},
      {"a servo that never turns far", servo, R"([{"angle": "s", "above": 175}])", false,
       "s never turned above 175°"},
      {"a tune", notes, R"([{"notes": "p", "atLeast": 3}])", true, "p played 3 notes"},
      {"too short a tune", notes, R"([{"notes": "p", "atLeast": 4}])", false,
       "p played 3 different notes, not 4"},
      {"a display's greeting and a printed line", screen,
       R"([{"shows": "lcd", "text": "Hello"}, {"prints": "25"}])", true,
       "lcd showed “Hello”; printed “25”"},
      {"the wrong greeting, and what it showed instead", screen, R"([{"shows": "lcd", "text": "Hi"}])", false,
       "lcd never showed “Hi”; it showed “Hello!”"},
  };
  for (const auto& c : cases) {
    // A tracker gathers what it has been shown, so a fresh one is made for each case and fed the
    // events in order of time.
    GoalTracker tracker(Json::parse(c.goal));
    for (const Json& event : c.seen) tracker.add(event);
    // 3000 lies past the last event of these runs, at 2000 ms, and past the end of the stretches
    // asked about.
    const GoalVerdict verdict = tracker.verdict(3000);
    EXPECT_EQ(verdict.met, c.met) << c.what << ": " << verdict.why;
    // The reason is compared word for word for goals that are met as well; where a case has two
    // goals, their reasons are joined by "; ".
    EXPECT_EQ(verdict.why, c.why) << c.what;
  }
}
