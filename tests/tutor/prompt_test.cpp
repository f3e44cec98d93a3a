/*
 * Checks the wording that tutor::buildSystemPrompt makes from a TurnContext, and that of the
 * shorter circuit-feedback and greeting requests, in English and Chinese. Each system prompt here
 * starts from freshContext; a test then sets the fields it is about, builds the prompt and
 * searches it for literal fragments. Changing a sentence, a punctuation mark or a lesson title in
 * the product therefore means changing the matching literal here. The context refers to its board
 * and circuit by pointer, so whatever a test points it at has to live until the prompt is built.
 */
#include "tutor/prompt.h"

#include <gtest/gtest.h>

#include "curriculum/lessons.h"
#include "support/circuit_json.h"

using namespace wirelet;
using Json = nlohmann::ordered_json;
using tutor::TurnContext;

namespace {

// The context of a fresh start: first lesson of the board, nobody known, nothing saved.
TurnContext freshContext(base::Lang lang, std::string_view boardId = "mega") {
  // Built on the first call and reused by later ones. The list is the Mega's whatever `boardId`
  // says, so a context for "esp32" still names the Mega's lessons; only the board sentence and
  // what depends on the board differ.
  static std::vector<curriculum::Lesson> megaLessons =
      curriculum::lessonsForBoard(curriculum::boardById("mega"));
  TurnContext context;
  context.lang = lang;
  context.board = &curriculum::boardById(boardId);
  const std::string_view code = base::langCode(lang);
  // Needs at least one lesson for the Mega. The first one supplies the title of the current
  // lesson, which is why the prompts speak of "Make the light blink" or 让灯闪烁.
  context.lessonTitle = megaLessons[0].title.in(code);
  for (const auto& lesson : megaLessons) context.lessons.push_back({lesson.id, lesson.title.in(code)});
  context.code = "void setup() {}";
  return context;
}

// With no newline in `text`, rfind gives npos, and npos + 1 wraps to 0, so the whole text comes
// back. A text that ends in a newline gives an empty string, so the prompt must not end in one for
// the tests that compare its last line.
std::string lastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

TEST(SystemPrompt, EnglishFreshStartReadsAsWritten) {
  const std::string prompt = tutor::buildSystemPrompt(freshContext(base::Lang::en));
  EXPECT_TRUE(prompt.starts_with(
      "You are a kid's Arduino tutor but you don't know their name or age yet. Ask for both first. "
      "**The moment you know BOTH their name and age, you MUST call the setChildInfo tool to save "
      "them — acknowledging in chat is NOT enough, you have to call the tool — then continue.** "
      "The board is a Arduino Mega 2560 (5V logic, analog reads 0–1023). Keep replies short,"))
      << prompt;
  EXPECT_NE(prompt.find("The current lesson is \"Make the light blink\". The code in the editor "
                        "right now is:\n```cpp\nvoid setup() {}\n```\nTo give code, use the setCode"),
            std::string::npos);
  // freshContext sets no circuit, and the prompt then shows one with empty parts and nets rather
  // than leaving the sentence out.
  EXPECT_NE(prompt.find("(the kid will confirm).\nThe current circuit (parts + nets) is:\n"
                        "{\"parts\":[],\"nets\":[]}\nTo change the circuit, call updateCircuit"),
            std::string::npos);
  // Compared as a whole, not searched: adding, renaming or reordering a Mega lesson fails here,
  // and so does any new line after the course list. With no saved courses the list goes straight
  // from the last built-in lesson to the next sentence.
  EXPECT_EQ(lastLine(prompt),
            "Loadable courses (use loadCourse with one of these ids): built-in — blink = Make the "
            "light blink; button = A button switch; fade = Breathing light; nightlight = Automatic "
            "night light; traffic = Traffic light; rgb = RGB colour mixer; melody = A melody on "
            "the piezo; servo_knob = A pointer steered by a knob; dice = Dice on a 7-segment "
            "digit; lcd_hello = Hello on the 16×2 display; thermometer = A thermometer on the "
            "display; distance_alarm = Distance alarm; tilt_alarm = Tilt alarm; joystick_servo = "
            "The joystick steers the servo; fan = A fan with a speed knob; motion_light = A light "
            "that sees you move. When the kid makes something new, or the circuit has changed a "
            "lot, you can saveCourse it with a short fun name. Reply in English.");
}

TEST(SystemPrompt, GuardRailsInBothLanguages) {
  const struct {
    base::Lang lang;
    std::vector<std::string> rails;
  } cases[] = {
      {base::Lang::en,
       {"Stay on electronics, code and what the kid is building", "steer back",
        "Never ask for or repeat personal details beyond their first name and age",
        "never suggest mains electricity", "lithium cells outside their holder",
        "Give hints before whole answers",
        "setChildInfo again only when the kid clearly asks to change their name or age"}},
      {base::Lang::zh,
       {"只聊电子、编程和小朋友正在做的东西", "除了名字和年龄，不要问、也不要复述任何个人信息",
        "绝不建议用市电", "锂电池", "先给提示，再给答案",
        "只有小朋友明确说要改名字或年龄时，才再调用 setChildInfo"}},
  };
  for (const auto& c : cases) {
    TurnContext context = freshContext(c.lang);
    // The last rail in each language is about changing a name or age already given, so these
    // prompts are built for a child who is known.
    context.child = tutor::PromptChild{"Mia", "10"};
    const std::string prompt = tutor::buildSystemPrompt(context);
    for (const std::string& rail : c.rails)
      EXPECT_NE(prompt.find(rail), std::string::npos) << rail << "\nin\n" << prompt;
  }
}

// Chinese sentences follow 。 directly, where English puts a space after the full stop; the spaces
// around the child's name and age stay. The ESP32 also shows that logic level and analog range
// come from the board: 3V3 and 0–4095 here, against 5V and 0–1023 for the Mega.
TEST(SystemPrompt, ChineseJoinsChildAndBoardWithoutSpace) {
  TurnContext context = freshContext(base::Lang::zh, "esp32");
  context.child = tutor::PromptChild{"小明", "9"};
  const std::string prompt = tutor::buildSystemPrompt(context);
  EXPECT_TRUE(prompt.starts_with("你是 小明 的 Arduino 老师。小明 9 岁。板子是 ESP32 Dev Module（3V3 "
                                 "逻辑电平，模拟读数 0–4095）。回答要简短"))
      << prompt;
  EXPECT_NE(prompt.find("当前这一课是「让灯闪烁」。代码框里现在的代码是：\n```cpp\n"), std::string::npos);
  // Still the Mega's sixteen lessons although the board is an ESP32, because freshContext fills
  // the list from the Mega.
  EXPECT_EQ(lastLine(prompt),
            "可以打开的课程（loadCourse 用这些 id）：内置 —— blink = 让灯闪烁；button = 按钮开关；fade = "
            "呼吸灯；nightlight = 自动小夜灯；traffic = 红绿灯；rgb = RGB 调色灯；melody = 用蜂鸣器弹一首曲子；"
            "servo_knob = 旋钮控制的指针；dice = 数码管电子骰子；lcd_hello = 在 1602 液晶屏上说你好；"
            "thermometer = 液晶屏温度计；distance_alarm = 距离报警器；tilt_alarm = 倾斜报警器；"
            "joystick_servo = 摇杆遥控舵机；fan = 旋钮调速小风扇；motion_light = 感应小夜灯。小朋友做出新东西、或电路改了很多时，可以用 saveCourse "
            "起个好玩的短名字存下来。用中文回答。");
}

TEST(SystemPrompt, ChildCourseAndSavedListInBothLanguages) {
  struct Case {
    base::Lang lang;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {base::Lang::en,
       {"You are Mia's Arduino tutor. Mia is 10. The board is a Arduino Mega 2560",
        "The current project is \"Robot ★\". The code",
        "motion_light = A light that sees you move; saved — c-1 = Robot ★; c-2 = Lamp. When the kid"}},
      {base::Lang::zh,
       {"你是 Mia 的 Arduino 老师。Mia 10 岁。板子是 Arduino Mega 2560（5V",
        "当前在做的项目是「Robot ★」。代码框",
        "motion_light = 感应小夜灯；已保存 —— c-1 = Robot ★；c-2 = Lamp。小朋友做出新东西"}},
  };
  for (const Case& c : cases) {
    TurnContext context = freshContext(c.lang);
    context.child = tutor::PromptChild{"Mia", "10"};
    // A course name takes the place of the lesson title and changes the sentence too: "The current
    // lesson is" becomes "The current project is", and 当前这一课是 becomes 当前在做的项目是. The lesson title
    // that freshContext set stays in the context.
    context.courseName = "Robot ★";
    // Saved courses come after the last built-in lesson, behind a "saved —" mark and in the order
    // given here, each as id = name.
    context.savedCourses = {{"c-1", "Robot ★"}, {"c-2", "Lamp"}};
    const std::string prompt = tutor::buildSystemPrompt(context);
    for (const std::string& fragment : c.fragments)
      EXPECT_NE(prompt.find(fragment), std::string::npos) << fragment << "\nin\n" << prompt;
  }
}

TEST(SystemPrompt, CodeAndCircuitGoInUnchanged) {
  struct Case {
    std::string code;
    std::optional<std::string> circuit;
    std::string expected;
  };
  // Code keeps its own whitespace, and the closing fence comes after one added newline: empty code
  // leaves one blank line between the fences, and code that already ends in a newline leaves a
  // blank line before the closing one. A circuit is printed again as compact JSON with its key
  // order and unknown keys kept, but numbers are rewritten, so 2.50 comes out as 2.5.
  const Case cases[] = {
      {"", std::nullopt, "\n```cpp\n\n```\n"},
      {"// fence\n```\nint x;", std::nullopt, "\n```cpp\n// fence\n```\nint x;\n```\n"},
      {"  x  \n", std::nullopt, "\n```cpp\n  x  \n\n```\n"},
      {"x", R"({"schemaVersion":1,"parts":[{"id":"l","kind":"led","color":"红"}],"nets":[],"extra":2.50})",
       "is:\n{\"schemaVersion\":1,\"parts\":[{\"id\":\"l\",\"kind\":\"led\",\"color\":\"红\"}],"
       "\"nets\":[],\"extra\":2.5}\nTo change"},
      {"x", R"({"nets":[],"parts":[],"schemaVersion":1})",
       "is:\n{\"nets\":[],\"parts\":[],\"schemaVersion\":1}\n"},
  };
  for (const Case& c : cases) {
    TurnContext context = freshContext(base::Lang::en);
    context.code = c.code;
    // Read outside the `if` so that the circuit outlives the pointer put in the context. Without a
    // circuit in the case a null Json is read and its result is left alone; value() throws if a
    // given circuit was refused.
    const auto circuit = curriculum::Circuit::read(c.circuit ? Json::parse(*c.circuit) : Json());
    if (c.circuit) context.circuit = &circuit.value();
    const std::string prompt = tutor::buildSystemPrompt(context);
    EXPECT_NE(prompt.find(c.expected), std::string::npos) << c.expected << "\nin\n" << prompt;
  }
}

TEST(SystemPrompt, BoardOutputIsMarkedInTheLanguageAndFenced) {
  struct Case {
    base::Lang lang;
    std::vector<std::string> lines;
    std::string expected;
  };
  // The count in the heading is the number of lines passed in. The fence has three backticks when
  // the output holds none; in the last case the longest run is four, so the fence has five.
  const Case cases[] = {
      {base::Lang::en, {"light: 312", "light: 298"},
       "- supply: 5V, 3V3, VIN; ground: GND\n- careful with D0–D1: carries the USB serial: a part "
       "here disturbs uploads and the serial monitor\nThe board's own output on the serial monitor (its last 2 lines, "
       "newest last; this is what the board printed, not the kid's words):\n```text\nlight: "
       "312\nlight: 298\n```\nLoadable courses"},
      {base::Lang::zh, {"亮度 512"},
       "monitor\n板子自己在串口监视器里输出的内容（最后 1 行，最新的在最后；这是板子打印的，不是"
       "小朋友说的话）：\n```text\n亮度 512\n```\n可以打开的课程"},
      // A board printing a fence cannot close the block early.
      {base::Lang::en, {"a ``` b", "````"}, "\n`````text\na ``` b\n````\n`````\nLoadable"},
  };
  for (const Case& c : cases) {
    TurnContext context = freshContext(c.lang);
    // Taken before boardOutput is set, as the baseline for the comparison at the end of the loop.
    const std::string without = tutor::buildSystemPrompt(context);
    context.boardOutput = c.lines;
    const std::string prompt = tutor::buildSystemPrompt(context);
    EXPECT_NE(prompt.find(c.expected), std::string::npos) << c.expected << "\nin\n" << prompt;
    // Nothing else of the prompt moves.
    const std::size_t start = prompt.find(c.lang == base::Lang::zh ? "板子自己" : "The board's own");
    // The course list follows the board output directly, so its first word marks where the block
    // ends. Both marks are found at their first occurrence, so neither phrase may appear earlier
    // in the prompt.
    const std::size_t end = prompt.find(c.lang == base::Lang::zh ? "可以打开" : "Loadable");
    // Cutting out the block, its heading and its final newline included, must give back the
    // baseline exactly.
    EXPECT_EQ(prompt.substr(0, start) + prompt.substr(end), without);
  }
}

TEST(SystemPrompt, CarriesTheBreadboardBuildSteps) {
  // The net names the role "PWM" rather than a pin number; the expected steps show it resolved to
  // pin 9 on the Mega.
  const auto fade = *curriculum::Circuit::read(Json::parse(R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor","value":"220Ω"},
      {"id":"led1","kind":"led"}],"nets":[{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},
      {"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},
      {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})"));
  const auto empty = *curriculum::Circuit::read(Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"));
  // The holes follow from the nets, since a to e of one column are joined. The resistor spans
  // columns 1 and 4, the LED's long leg in 4d shares column 4 with the resistor's end in 4e, and
  // the wire in 1a reaches its other end in 1e.
  const struct {
    base::Lang lang;
    std::string expected;
  } cases[] = {
      {base::Lang::en,
       "monitor\nHow the kid builds this circuit on a half-size breadboard (the "
       "same steps are shown under the breadboard picture; guide them one step at a time and name "
       "the holes as written):\n1. Put the 220Ω resistor in 1e and 4e.\n2. Put the LED in 4d and "
       "5d — long leg in 4d.\n3. Wire pin 9 to 1a.\n"},
      {base::Lang::zh, "搭这个电路的步骤（面包板图下面显示的也是这些步骤；一步一步带着做，孔位照原样说）：\n1. 把 "
                       "220Ω 电阻插在 1e 和 4e。\n2. 把 LED 插在 4d 和 5d——长脚插 4d。\n3. 用导线把 9 "
                       "号引脚连到 1a。\n"},
  };
  for (const auto& c : cases) {
    TurnContext context = freshContext(c.lang);
    context.circuit = &fade;
    const std::string prompt = tutor::buildSystemPrompt(context);
    EXPECT_NE(prompt.find(c.expected), std::string::npos) << c.expected << "\nin\n" << prompt;
    // No steps for a circuit without parts, or when there is no circuit.
    context.circuit = &empty;
    EXPECT_EQ(tutor::buildSystemPrompt(context).find(c.lang == base::Lang::zh ? "搭这个电路" : "half-size"),
              std::string::npos);
  }
}

// A circuit too big for the half-size breadboard is built on a full-size one, and the tutor
// is told which.
TEST(TutorPrompt, NamesTheFullSizeBreadboardForABigCircuit) {
  std::vector<std::string> leds, buttons;
  // Gives D22 to D29 for the LEDs and D30 to D37 for the buttons: sixteen pins, none used twice.
  for (int i = 0; i < 8; ++i) {
    leds.push_back("D" + std::to_string(22 + i));
    buttons.push_back("D" + std::to_string(30 + i));
  }
  const curriculum::Circuit big = wirelet::testing::checked(wirelet::testing::onPins(leds, buttons));
  for (const auto& [lang, expected] :
       {std::pair{base::Lang::en, "on a full-size (63 columns) breadboard (the same steps"},
        std::pair{base::Lang::zh, "小朋友在全尺寸（63 列）面包板上搭这个电路的步骤"}}) {
    TurnContext context = freshContext(lang);
    context.circuit = &big;
    EXPECT_NE(tutor::buildSystemPrompt(context).find(expected), std::string::npos) << expected;
  }
}

// Only the English greeting is compared in full; the others are checked up to just past the
// inserted text. Titles stand in straight quotes in English and in 「」 in Chinese.
TEST(TutorRequests, ErrorsAndTitlesAreInsertedInTheLanguage) {
  EXPECT_TRUE(tutor::circuitFeedbackRequest(base::Lang::en, "a; b")
                  .starts_with("The updateCircuit you just called failed validation: a; b. Fix it"));
  EXPECT_TRUE(tutor::circuitFeedbackRequest(base::Lang::zh, "a; b")
                  .starts_with("刚才的 updateCircuit 没通过校验：a; b。请修正后"));
  EXPECT_EQ(tutor::greetingRequest(base::Lang::en, "Blink"),
            "The kid just opened \"Blink\" (its circuit + code are now loaded). In one or two warm "
            "sentences, greet them and ask what they'd like to do with it or learn about it. "
            "Don't paste code.");
  EXPECT_TRUE(tutor::greetingRequest(base::Lang::zh, "呼吸灯").starts_with("小朋友刚打开了「呼吸灯」（电路图"));
}

}  // namespace

TEST(SystemPrompt, TheVirtualBoardIsDescribedFromWhatItsPinsDid) {
  TurnContext context = freshContext(base::Lang::en);
  tutor::VirtualBoardReport report;
  report.seconds = 5;
  // Each pin gives its name, whether the circuit wires it, whether the sketch drives it, its
  // level, its PWM duty if it has one, and how often it switched. The four cover the four
  // wordings: not driven, steady, PWM (128 of 255 is 50 %, and the duty is reported instead of the
  // level 0) and switching (5 times in 5 seconds is 1 a second). Pin 13 is listed although it is
  // not wired.
  report.pins = {{"2", true, false, 0, std::nullopt, 0},
                 {"8", true, true, 1, std::nullopt, 0},
                 {"9", true, true, 0, 128, 0},
                 {"13", false, true, 1, std::nullopt, 5}};
  context.virtualBoard = report;
  const std::string prompt = tutor::buildSystemPrompt(context);
  EXPECT_NE(prompt.find("Right now the sketch is running on the virtual board (a simulated Arduino "
                        "Mega 2560 inside this app, no real board; the circuit drawing lights up "
                        "with it). What its pins did over the last 5 simulated seconds:\n"
                        "- pin 2 (wired in the circuit): not driven by the sketch (an input, or "
                        "never set as an OUTPUT)\n"
                        "- pin 8 (wired in the circuit): steady HIGH\n"
                        "- pin 9 (wired in the circuit): PWM, duty 128/255 (50 %)\n"
                        "- pin 13: switched 5 times (1 a second), now HIGH\n"),
            std::string::npos)
      << prompt;
  // The running report itself says "no real board", so the search is for the exact phrase used for
  // boards that cannot be simulated.
  EXPECT_EQ(prompt.find("no virtual board"), std::string::npos);

  // Switches only the language of the sentences; the lesson titles that freshContext filled in
  // stay English, so just the pin line is checked.
  context.lang = base::Lang::zh;
  EXPECT_NE(tutor::buildSystemPrompt(context).find("- 13 号引脚：切换了 5 次（每秒 1 次），现在是 HIGH\n"),
            std::string::npos);
  // A board without one: the tutor is told so, and never of a running one.
  TurnContext esp = freshContext(base::Lang::en, "esp32");
  EXPECT_NE(tutor::buildSystemPrompt(esp).find(
                "This app has no virtual board for the ESP32 Dev Module: to see a sketch run, the "
                "kid needs the real board plugged in."),
            std::string::npos);
}
