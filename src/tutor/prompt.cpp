/*
 * Builds the text sent to a tutoring language model, in Chinese or English: the system prompt for
 * a turn, the request to repair a rejected circuit, and the greeting after a course is opened. The
 * wording lives in two constant tables with the same fields, and one assembly routine picks a
 * table and appends its sentences in a fixed order, filling named placeholders and skipping
 * sections whose data is absent. Kid, board, code, goal, circuit, virtual board and serial output
 * all come from the turn context passed in. Nothing is kept between calls, so equal input gives
 * equal text.
 */
#include "tutor/prompt.h"

#include <algorithm>
#include <cstdio>

#include "base/fill_text.h"
#include "base/js_text.h"
#include "curriculum/breadboard_plan.h"
#include "curriculum/pinout.h"

namespace wirelet::tutor {
namespace {

// "{id} = {title}; {id} = {title}" ("；" between Chinese entries)
std::string joinEntries(const std::vector<LoadableEntry>& entries, base::Lang lang) {
  // Testing the text built so far puts the separator only between entries: two entries give "a =
  // A; b = B", one gives "a = A". An empty list gives an empty string, which the caller has to
  // allow for.
  std::string text;
  for (const LoadableEntry& entry : entries) {
    if (!text.empty()) text += lang == base::Lang::zh ? "；" : "; ";
    text += entry.id;
    text += " = ";
    text += entry.title;
  }
  return text;
}

// The words of one language; the assembly below is the same for both.
struct PromptWords {
  // The names listed beside a field are the keys its fillText call supplies. Both languages go
  // through that same call, so renaming a placeholder means changing both tables and the call
  // together.
  std::string_view childKnown;    // {name}, {age}
  std::string_view childUnknown;
  // A space in English, empty in Chinese, where sentences follow each other without one.
  std::string_view afterChild;    // what separates the child sentence from the board sentence
  std::string_view board;         // {name}, {vcc}, {adcMax}
  // Appended directly after the board sentence, so the English text carries its own leading space.
  // It ends by announcing the code, so the editor's code block must come right after it.
  std::string_view current;       // {noun}, {title}
  std::string_view lessonNoun;
  std::string_view projectNoun;
  std::string_view codeHelp;
  // {state} takes goalMet or goalOpen, which are therefore clauses without a final full stop; this
  // sentence supplies it.
  std::string_view goal;          // {id}, {goal}, {state}
  std::string_view goalMet;
  std::string_view goalOpen;
  std::string_view solution;      // before the reference sketch
  std::string_view circuitIntro;
  std::string_view circuitHelp;
  std::string_view pinTable;      // {name}
  std::string_view buildSteps;
  std::string_view halfSize, fullSize;  // the breadboard's size in `buildSteps`
  std::string_view boardOutput;   // {count}
  std::string_view plotIntro;
  std::string_view noVirtualBoard;  // {name}
  std::string_view virtualBoard;    // {name}, {seconds}
  // {state} takes one of notDriven, pwm, steady or toggling, and {circuit} takes inCircuit or
  // nothing.
  std::string_view pinLine;         // {pin}, {circuit}, {state}
  std::string_view inCircuit;
  std::string_view notDriven;
  std::string_view pwm;             // {duty}, {percent}
  std::string_view steady;          // {level}
  std::string_view toggling;        // {changes}, {perSecond}, {level}
  // This field, saved and loadableEnd form one sentence with an optional middle, so the full stop
  // stands at the start of loadableEnd.
  std::string_view loadable;      // {lessons}
  std::string_view saved;         // {saved}
  std::string_view loadableEnd;
  std::string_view replyIn;
};

// Designated initialisers must keep the order in which the struct declares its fields. A field
// left out still compiles and becomes an empty view, so its sentence would silently vanish from
// the prompt; a new field needs a text here and in kChinese.
constexpr PromptWords kEnglish{
    .childKnown = "You are {name}'s Arduino tutor. {name} is {age}.",
    .childUnknown =
        "You are a kid's Arduino tutor but you don't know their name or age yet. Ask for both "
        "first. **The moment you know BOTH their name and age, you MUST call the setChildInfo "
        "tool to save them — acknowledging in chat is NOT enough, you have to call the tool — "
        "then continue.**",
    .afterChild = " ",
    .board = "The board is a {name} ({vcc} logic, analog reads 0–{adcMax}).",
    .current = " Keep replies short, warm and encouraging, in simple kid-friendly words, no "
               "jargon. Stay on electronics, code and what the kid is building; if they drift, "
               "answer kindly in one sentence and steer back. Never ask for or repeat personal "
               "details beyond their first name and age (no surname, address, school, phone, "
               "photos or passwords). Safety first: never suggest mains electricity (wall "
               "sockets), lithium cells outside their holder, or anything hot or sharp without a "
               "grown-up; USB power from the board and the kit's parts are enough. Give hints "
               "before whole answers; write the full solution only when the kid asks twice. Call "
               "setChildInfo again only when the kid clearly asks to change their name or age "
               "(the app asks them first). The "
               "current {noun} is \"{title}\". The code in the editor right now is:",
    .lessonNoun = "lesson",
    .projectNoun = "project",
    .codeHelp = "To give code, use the setCode tool to put it straight in the editor (don't paste "
                "long code in chat); use loadLesson to switch lessons; use run to flash when "
                "ready (the kid will confirm).",
    .goal = "This lesson's goal (lesson id {id}): {goal} Status: {state}.",
    .goalMet = "the kid has reached it ✅ — cheer, then suggest the next lesson or a twist of "
               "their own",
    .goalOpen = "not reached yet (the app checks it by itself on the virtual board; when the kid "
                "says it works on a real board and what they describe meets it, call "
                "markLessonDone with the lesson id)",
    .solution = "A sketch that reaches the goal, for you only — lean on it for hints; never paste "
                "it whole unless the kid asks twice:",
    .circuitIntro = "The current circuit (parts + nets) is:",
    .circuitHelp = "To change the circuit, call updateCircuit with the FULL new parts + nets "
                   "(edit from the current state; don't drop parts the kid wants to keep). Still "
                   "explain briefly in chat.",
    .pinTable = "The pins of the {name} a circuit may name (prefer the roles LED, DOUT, DIN, PWM, "
                "ADC, VCC, GND for a lesson's simple circuit; name real pins where it needs more "
                "than one pin of a kind):",
    .buildSteps = "How the kid builds this circuit on a {size} breadboard (the same steps are "
                  "shown under the breadboard picture; guide them one step at a time and name the "
                  "holes as written):",
    .halfSize = "half-size",
    .fullSize = "full-size (63 columns)",
    .boardOutput = "The board's own output on the serial monitor (its last {count} lines, newest "
                   "last; this is what the board printed, not the kid's words):",
    .plotIntro = "The numbers the board printed, as the serial plotter draws them (what the board "
                 "sent, not the kid's words):",
    .noVirtualBoard = "This app has no virtual board for the {name}: to see a sketch run, the kid "
                      "needs the real board plugged in.",
    .virtualBoard = "Right now the sketch is running on the virtual board (a simulated {name} inside "
                    "this app, no real board; the circuit drawing lights up with it). What its pins "
                    "did over the last {seconds} simulated seconds:",
    .pinLine = "- pin {pin}{circuit}: {state}",
    .inCircuit = " (wired in the circuit)",
    .notDriven = "not driven by the sketch (an input, or never set as an OUTPUT)",
    .pwm = "PWM, duty {duty}/255 ({percent} %)",
    .steady = "steady {level}",
    .toggling = "switched {changes} times ({perSecond} a second), now {level}",
    .loadable = "Loadable courses (use loadCourse with one of these ids): built-in — {lessons}",
    .saved = "; saved — {saved}",
    .loadableEnd = ". When the kid makes something new, or the circuit has changed a lot, you can "
                   "saveCourse it with a short fun name.",
    .replyIn = " Reply in English.",
};

// Same placeholders as kEnglish, though their order within a sentence is free because they are
// filled by name. Punctuation is full width, and the spaces that join sentences in English are
// left out.
constexpr PromptWords kChinese{
    .childKnown = "你是 {name} 的 Arduino 老师。{name} {age} 岁。",
    .childUnknown = "你是一个小朋友的 Arduino 老师，但还不知道 TA 叫什么、几岁。先友好地问名字和年龄。**一旦同时"
                    "知道名字和年龄，你必须先调用 setChildInfo 工具把它们存下来（光在聊天里说\"认识你了\"不算，"
                    "必须调用工具），然后再继续。**",
    .afterChild = "",
    .board = "板子是 {name}（{vcc} 逻辑电平，模拟读数 0–{adcMax}）。",
    .current = "回答要简短、温暖、鼓励，用小朋友能懂的话，别用术语。"
               "只聊电子、编程和小朋友正在做的东西；话题跑远了，就用一句话友好地回应，再把话题带回来。"
               "除了名字和年龄，不要问、也不要复述任何个人信息（姓氏、住址、学校、电话、照片、密码都不行）。"
               "安全第一：绝不建议用市电（墙上的插座）、把锂电池从电池盒里拿出来用，"
               "也不要让小朋友在没有大人陪着的时候碰烫的、尖的东西；用板子的 USB 供电、用套件里的元件就够了。"
               "先给提示，再给答案；小朋友问了两次，才把完整的答案写出来。"
               "只有小朋友明确说要改名字或年龄时，才再调用 setChildInfo（App 会先问小朋友）。"
               "当前{noun}是「{title}」。代码框里现在的代码是：",
    .lessonNoun = "这一课",
    .projectNoun = "在做的项目",
    .codeHelp = "要给代码就用 setCode 工具直接放进代码框（别在聊天里贴长代码）；换课程用 loadLesson；准备好烧录"
                "用 run（会先让小朋友确认）。",
    .goal = "这一课的目标（课程 id {id}）：{goal}进度：{state}。",
    .goalMet = "小朋友已经做到了 ✅——先夸夸他，再推荐下一课，或者让他自己加点新花样",
    .goalOpen = "还没做到（在虚拟板子上 App 会自己检查；如果小朋友说在真板子上成功了，而且他描述的正好达到目标，"
                "就用课程 id 调用 markLessonDone）",
    .solution = "一个能达到目标的参考程序，只给你看——用它来给提示；除非小朋友问了两次，不要整段给出：",
    .circuitIntro = "现在的电路（parts+nets）是：",
    .circuitHelp = "要改电路就调 updateCircuit 工具，给出**完整**的新 parts+nets（基于现状改，别删小朋友要保留"
                   "的件）。聊天里仍要简短解释。",
    .pinTable = "{name} 上电路可以用的引脚（课程里的简单电路优先用 LED、DOUT、DIN、PWM、ADC、VCC、GND "
                "这几个角色名；同一种引脚要用不止一个时，再写真实的引脚名）：",
    .buildSteps = "小朋友在{size}面包板上搭这个电路的步骤（面包板图下面显示的也是这些步骤；一步一步带着做，"
                  "孔位照原样说）：",
    .halfSize = "半尺寸",
    .fullSize = "全尺寸（63 列）",
    .boardOutput = "板子自己在串口监视器里输出的内容（最后 {count} 行，最新的在最后；这是板子打印的，不是小朋友说的话）：",
    .plotIntro = "板子打印出来的数字，也就是串口绘图器画的曲线（这是板子发的，不是小朋友说的话）：",
    .noVirtualBoard = "这个 App 没有 {name} 的虚拟板子：想看程序运行，小朋友需要插上真的板子。",
    .virtualBoard = "现在程序正在虚拟板子上运行（App 里模拟的 {name}，没有真的板子；电路图会跟着亮）。最近 {seconds} "
                    "秒（模拟时间）里各个引脚的情况：",
    .pinLine = "- {pin} 号引脚{circuit}：{state}",
    .inCircuit = "（电路里接了它）",
    .notDriven = "程序没有驱动它（是输入，或者没设成 OUTPUT）",
    .pwm = "PWM，占空比 {duty}/255（{percent}%）",
    .steady = "一直是 {level}",
    .toggling = "切换了 {changes} 次（每秒 {perSecond} 次），现在是 {level}",
    .loadable = "可以打开的课程（loadCourse 用这些 id）：内置 —— {lessons}",
    .saved = "；已保存 —— {saved}",
    .loadableEnd = "。小朋友做出新东西、或电路改了很多时，可以用 saveCourse 起个好玩的短名字存下来。",
    .replyIn = "用中文回答。",
};

// The braces of {pin} and {part,terminal} are the model's notation, not placeholders.
constexpr std::string_view kFeedbackEn =
    "The updateCircuit you just called failed validation: {errors}. Fix it and call updateCircuit "
    "again with the FULL parts+nets. Terminal names are fixed: {terminals}; every net needs ≥2 endpoints and each endpoint "
    "is {pin} or {part,terminal}.";
// Only {errors} and {terminals} are supplied for this text. Adding a key called "pin" to that call
// would clash with the notation the model has to see.
constexpr std::string_view kFeedbackZh =
    "刚才的 updateCircuit 没通过校验：{errors}。请修正后再调用一次 updateCircuit，给出完整的 parts+nets。端子名"
    "固定：{terminals}；每条 net 至少 2 个端点，每个端点只能是 "
    "{pin} 或 {part,terminal}。";
constexpr std::string_view kGreetingEn =
    "The kid just opened \"{title}\" (its circuit + code are now loaded). In one or two warm "
    "sentences, greet them and ask what they'd like to do with it or learn about it. Don't paste "
    "code.";
constexpr std::string_view kGreetingZh =
    "小朋友刚打开了「{title}」（电路图和代码都已经载入好了）。用一两句话热情地打个招呼，并问问 TA 想用这个做点什么、"
    "或想了解这里的什么。别贴代码。";

// One decimal at most: "1", "0.4", "12.5".
std::string shortNumber(double value) {
  // Rounds to one decimal first and drops a zero decimal afterwards, so 3.96 becomes "4.0" and
  // then "4", and 0.04 becomes "0". Zeros before the point stay: 10 gives "10". snprintf never
  // writes past the buffer; a longer number would be cut short.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out(text);
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

// Turns a report of the simulated run into a heading, one line for each pin and one for each entry
// in the report's parts. Each line ends in a newline, so the caller can append the next section
// directly.
std::string virtualBoardSummary(const PromptWords& w, const curriculum::Board& board,
                                const VirtualBoardReport& report) {
  std::string p = base::fillText(w.virtualBoard, {{"name", board.name},
                                                  {"seconds", shortNumber(report.seconds)}});
  p += '\n';
  for (const VirtualPinReport& pin : report.pins) {
    const std::string level = pin.level ? "HIGH" : "LOW";
    std::string state;
    // The order of these cases matters: a pin the sketch does not drive is reported as such
    // whatever its level, duty or change count says, and a duty takes precedence over counted
    // changes.
    if (!pin.driving) {
      state = w.notDriven;
    } else if (pin.duty) {
      // Adding 127, about half of 255, before the integer division rounds to the nearest percent:
      // duty 2 gives 327 / 255 = 1, where plain division would give 0, and 255 gives exactly 100.
      // The branch tests whether a duty is present, so a duty of 0 is still described as PWM, at 0
      // %.
      state = base::fillText(w.pwm, {{"duty", std::to_string(*pin.duty)},
                                     {"percent", std::to_string((*pin.duty * 100 + 127) / 255)}});
    } else if (pin.changes == 0) {
      state = base::fillText(w.steady, {{"level", level}});
    } else {
      // A report covering no simulated time yet gives a rate of 0 instead of dividing by zero. 20
      // changes over 2 seconds read as "switched 20 times (10 a second)".
      const double perSecond = report.seconds > 0 ? pin.changes / report.seconds : 0;
      state = base::fillText(w.toggling, {{"changes", std::to_string(pin.changes)},
                                          {"perSecond", shortNumber(perSecond)},
                                          {"level", level}});
    }
    // For a pin outside the circuit the empty view leaves no gap: "- pin 13: ..." against "- pin
    // 13 (wired in the circuit): ...".
    p += base::fillText(w.pinLine, {{"pin", pin.name},
                                    {"circuit", pin.inCircuit ? w.inCircuit : std::string_view()},
                                    {"state", state}});
    p += '\n';
  }
  for (const std::string& part : report.parts) p += "- " + part + '\n';
  return p;
}

}  // namespace

// Appends the sections in reading order: who the kid is, board and rules, code, goal, circuit,
// pins, build steps, what the board did, courses, reply language. Introductions that end in a
// colon rely on their data following at once, so a new section must not be put between such a
// pair.
std::string buildSystemPrompt(const TurnContext& c) {
  // Any language other than Chinese gets the English words.
  const PromptWords& w = c.lang == Lang::zh ? kChinese : kEnglish;
  // The board is required and is dereferenced without a test, unlike the child, goal, circuit and
  // virtual board report, which may be absent.
  const curriculum::Board& board = *c.board;
  // Without a child record the prompt opens by telling the model to ask for name and age and store
  // them with setChildInfo.
  std::string p = c.child ? base::fillText(w.childKnown, {{"name", c.child->name},
                                                          {"age", c.child->age}})
                          : std::string(w.childUnknown);
  p += w.afterChild;
  const std::string adcMax = std::to_string(board.adcMax);
  p += base::fillText(w.board, {{"name", board.name}, {"vcc", board.vcc}, {"adcMax", adcMax}});
  // A course name takes precedence over the lesson title and also switches the noun: with one, the
  // kid is on a "project" of that name, otherwise on a "lesson".
  p += base::fillText(w.current, {{"noun", c.courseName ? w.projectNoun : w.lessonNoun},
                                  {"title", c.courseName ? *c.courseName : c.lessonTitle}});
  // The editor text goes in untouched: no escaping, no trimming.
  p += "\n```cpp\n";
  // Appended rather than used as a fillText template, so the braces of a sketch cannot be mistaken
  // for placeholders.
  p += c.code;
  // The leading newline puts the closing fence on a line of its own even when the code does not
  // end in one.
  p += "\n```\n";
  p += w.codeHelp;
  p += '\n';
  if (c.goal) {
    p += base::fillText(w.goal, {{"id", c.goal->id},
                                 {"goal", c.goal->text},
                                 {"state", c.goal->met ? w.goalMet : w.goalOpen}});
    p += '\n';
    // The reference sketch is for giving hints, so it is left out once the goal is met, and also
    // when the lesson has none.
    if (!c.goal->met && !c.goal->solution.empty()) {
      p += w.solution;
      p += "\n```cpp\n";
      // The closing fence follows without a newline of its own, so the solution text has to end in
      // one.
      p += c.goal->solution;
      p += "```\n";
    }
  }
  p += w.circuitIntro;
  p += '\n';
  // With no circuit the model still gets valid JSON with both keys, which shows the shape
  // updateCircuit expects and gives it something to edit from.
  p += c.circuit ? base::jsonText(c.circuit->record()) : R"({"parts":[],"nets":[]})";
  p += '\n';
  p += w.circuitHelp;
  p += '\n';
  p += base::fillText(w.pinTable, {{"name", board.name}});
  p += '\n';
  // Listed even when there is no circuit, since the model may be about to create one. The next
  // section is appended straight after it.
  p += curriculum::pinSummary(board);
  if (c.circuit != nullptr) {
    // Planning can yield no result, and a plan may place no parts; in both cases the build steps
    // are skipped while the circuit JSON above still stands.
    const auto plan = curriculum::planBreadboard(*c.circuit, board);
    if (plan && !plan->parts.empty()) {
      // A plan exactly kBreadboardColumns wide is called half-size, any other width full-size.
      p += base::fillText(w.buildSteps,
                          {{"size", plan->columns == curriculum::kBreadboardColumns ? w.halfSize
                                                                                    : w.fullSize}});
      p += '\n';
      for (const std::string& step : plan->steps(*c.circuit, c.lang)) p += step + '\n';
    }
  }
  // Three outcomes: a board that cannot be simulated gets the sentence saying so, even if a report
  // was passed; one that can gets its report; and one that can but has no report adds nothing.
  if (!curriculum::hasVirtualBoard(board)) {
    p += base::fillText(w.noVirtualBoard, {{"name", board.name}});
    p += '\n';
  } else if (c.virtualBoard) {
    p += virtualBoardSummary(w, board, *c.virtualBoard);
  }
  if (!c.plotSummary.empty()) {
    p += w.plotIntro;
    p += '\n';
    for (const std::string& line : c.plotSummary) p += "- " + line + '\n';
  }
  if (!c.boardOutput.empty()) {
    // A fence longer than any run of backticks the board printed keeps its text inside.
    std::size_t longest = 2;
    // Runs are counted within a line, since the newline between lines breaks them. The count grows
    // on each backtick and falls back to 0 on any other character: a``b goes 0, 1, 2, 0 and leaves
    // longest at 2.
    for (const std::string& line : c.boardOutput) {
      std::size_t run = 0;
      for (const char ch : line) longest = std::max(longest, run = ch == '`' ? run + 1 : 0);
    }
    // Starting longest at 2 gives the usual three backticks for ordinary output. A printed run of
    // four makes the fence five long, so the board's text cannot close the block early and be read
    // as part of the instructions.
    const std::string fence(longest + 1, '`');
    p += base::fillText(w.boardOutput, {{"count", std::to_string(c.boardOutput.size())}});
    p += '\n' + fence + "text\n";
    for (const std::string& line : c.boardOutput) p += line + '\n';
    p += fence + '\n';
  }
  p += base::fillText(w.loadable, {{"lessons", joinEntries(c.lessons, c.lang)}});
  // Without saved courses the clause is dropped whole, as it would otherwise announce an empty
  // list.
  if (!c.savedCourses.empty())
    p += base::fillText(w.saved, {{"saved", joinEntries(c.savedCourses, c.lang)}});
  p += w.loadableEnd;
  // Last in the prompt, after long passages of code and board output that may be in another
  // language.
  p += w.replyIn;
  return p;
}

// The terminal names come from the curriculum code rather than from the wording, so both languages
// state the same set; only the separator between parts differs. The error text is inserted as
// given.
std::string circuitFeedbackRequest(Lang lang, std::string_view errors) {
  const bool zh = lang == Lang::zh;
  return base::fillText(zh ? kFeedbackZh : kFeedbackEn,
                        {{"errors", errors},
                         {"terminals", curriculum::terminalList("=", "/", zh ? "、" : ", ")}});
}

// The wording tells the model that circuit and code are already loaded, so the course has to be
// opened before this request is sent.
std::string greetingRequest(Lang lang, std::string_view title) {
  return base::fillText(lang == Lang::zh ? kGreetingZh : kGreetingEn, {{"title", title}});
}

}  // namespace wirelet::tutor
