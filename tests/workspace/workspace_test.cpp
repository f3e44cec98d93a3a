/*
 * Exercises the workspace as a whole, from first opening to closing, with storage, credentials,
 * gateway, toolchain and event loop replaced by scripted ones. A test seeds storage, opens a
 * workspace over it, drives it by tutor turns, dialog picks or direct calls, and then checks the
 * state, the chat, the stored items and what the recording flows were asked to do. Seeds have to
 * be in place before open(), since language, board, child and open course are read there. Timed
 * behaviour such as autosave and storage retries moves only when a test advances the loop. Courses
 * are often checked through a second Stores over the same ports, which shows what was written and
 * not just what the workspace holds in memory.
 */
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include "base/js_text.h"
#include "support/scripted_ports.h"
#include "support/workspace_fixture.h"

using namespace wirelet;
using namespace std::chrono_literals;
using workspace::Json;
using workspace::Role;
using workspace::Tab;
using workspace::View;
using Turn = wirelet::testing::RecordingFlows::Turn;

namespace {

using WorkspaceTest = wirelet::testing::WorkspaceFixture;
const char* const kGoodCircuit = wirelet::testing::kGoodCircuit;
const char* const kBadCircuit = wirelet::testing::kBadCircuit;

// Parses the text but does not validate it as a circuit, so a bad circuit travels all the way to
// the workspace's own validation. The text must still be well-formed JSON, or the parse throws
// inside the test.
tutor::UpdateCircuit circuitAction(const char* text) { return {Json::parse(text)}; }

// The code and the creation time are fixed and differ from any lesson's starter, so a test can
// tell whether code came from the course and whether the creation time outlived a later save.
workspace::Course savedCourse(std::string id, std::string name, std::string boardId = "mega",
                              const char* circuit = kGoodCircuit) {
  return workspace::makeCourse(std::move(id), std::move(name), std::move(boardId),
                               Json::parse(circuit), "// course code",
                               "2026-01-02T03:04:05.000Z");
}

// Collects the texts from index `from` on; a start at or past the end gives an empty list. Tests
// pass the earlier message count to see just what was added since.
std::vector<std::string> texts(const workspace::ChatLog& chat, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < chat.messages().size(); ++i) out.push_back(chat.messages()[i].text);
  return out;
}

// ---- start ------------------------------------------------------------------------------------

TEST_F(WorkspaceTest, FreshStartOpensTheFirstLessonAndAsksForTheChild) {
  // No start() has run yet, so the greeting and the first lesson checked below come from opening
  // alone.
  auto& ws = open();
  EXPECT_EQ(state().lang, base::Lang::en);
  EXPECT_EQ(state().boardId, "mega");
  EXPECT_EQ(state().lessonIdx, 0u);
  EXPECT_EQ(state().circuit, ws.currentLesson().circuitModel);  // the lesson's own record
  EXPECT_EQ(state().code, ws.currentLesson().code.en);
  EXPECT_EQ(state().view, View::schematic);
  EXPECT_EQ(state().tab, Tab::circuit);
  ASSERT_EQ(chat().messages().size(), 2u);
  for (const auto& message : chat().messages()) EXPECT_EQ(message.role, Role::ai);
  EXPECT_EQ(chat().messages()[1].text, "First, what's your name? And how old are you? 🙂");

  // start() adds the outside work: one port listing and one update check. Both are recorded with
  // false, while a check the user asks for in the settings is recorded with true.
  ws.start();
  EXPECT_EQ(flows.refreshes, std::vector<bool>{false});
  EXPECT_EQ(flows.checks, std::vector<bool>{false});
}

// The port listing depends on the toolchain being there, the update check does not: with the
// toolchain off one is skipped and the other still happens.
TEST_F(WorkspaceTest, StartWithoutToolchainListsNoPorts) {
  toolchain->on = false;
  open().start();
  EXPECT_TRUE(flows.refreshes.empty());
  EXPECT_EQ(flows.checks, std::vector<bool>{false});
}

TEST_F(WorkspaceTest, KnownChildIsWelcomedWithBoardAndLesson) {
  // All three items are read while opening. The board is set to one other than the default, mega,
  // so the greeting proves that the stored choice was used.
  storage->items["child.profile"] = R"({"name":"Mia","age":9,"createdAt":"x"})";
  storage->items["lang"] = "zh";
  storage->items["boardId"] = "esp32";
  open();
  // The whole list is compared, so a leftover question for the name, as a fresh start would post,
  // fails the test too.
  EXPECT_EQ(texts(chat()), (std::vector<std::string>{
                                "嗨 Mia！👋 我是你的 Arduino 小助手。",
                                "我们用你的 ESP32 Dev Module，一步一步把代码变成会发光、会反应的电路。",
                                std::string(workspace::uiTexts(base::Lang::zh).welcome[2]),
                                "第 1 课：「让灯闪烁」★ —— " + wsPtr->currentLesson().intro.zh}));
}

TEST_F(WorkspaceTest, StoredOpenCourseIsReopenedOnItsBoard) {
  // No boardId is stored, and a fresh start would take mega, so esp32 can only come from the
  // course itself.
  workspace::Stores(ports).upsertCourse(savedCourse("c1", "Robot", "esp32"));
  storage->items["course.open"] = "c1";
  open();
  EXPECT_EQ(state().boardId, "esp32");
  ASSERT_TRUE(state().currentCourse);
  EXPECT_EQ(state().code, "// course code");
  EXPECT_EQ(state().circuit->record(), Json::parse(kGoodCircuit));
  // The greeting names the course, not the first lesson.
  EXPECT_EQ(lastText(), "Your project “Robot” is open — shall we keep going? 🚀");
  EXPECT_EQ(chat().messages().back().role, Role::ai);
}

TEST_F(WorkspaceTest, StoredOpenCourseWithBrokenCircuitIsNotReopened) {
  // The course sits on esp32 while the stored board is mega. If opening took over the course's
  // board before finding the circuit invalid, the board check below would catch it.
  workspace::Stores(ports).upsertCourse(savedCourse("c1", "Broken", "esp32", kBadCircuit));
  storage->items["course.open"] = "c1";
  storage->items["boardId"] = "mega";
  auto& ws = open();
  EXPECT_FALSE(state().currentCourse);
  EXPECT_EQ(state().boardId, "mega");
  EXPECT_EQ(state().code, ws.currentLesson().code.en);
  // The marker is dropped together with the failed reopening, so the next start does not run into
  // the same course again.
  EXPECT_EQ(stored("course.open"), "(absent)");
  // Two messages are the usual greeting of an unknown child; the failed reopening adds none of its
  // own.
  EXPECT_EQ(chat().messages().size(), 2u);
}

// ---- lessons ----------------------------------------------------------------------------------

TEST_F(WorkspaceTest, LoadLessonNumbersAreClampedToTheBoardsLessons) {
  // Lesson numbers count from 1 and arrive as doubles; the index is the number minus one, held
  // within 0 to 15. So 2 gives 1, while 0 and -3 give 0 and 99 gives 15. The value 1e300 fits no
  // integer type, so the limit has to be applied before the conversion, which would otherwise be
  // undefined.
  const struct {
    double lesson;
    std::size_t index;
  } cases[] = {{0, 0}, {-3, 0}, {1, 0}, {2, 1}, {4, 3}, {16, 15}, {99, 15}, {1e300, 15}};
  auto& ws = open();
  // One workspace serves all cases, so some of them load the lesson that is already open; that
  // still posts the lesson's introduction.
  for (const auto& c : cases) {
    turn({tutor::LoadLesson{c.lesson}});
    EXPECT_EQ(state().lessonIdx, c.index) << c.lesson;
    EXPECT_EQ(state().code, ws.lessons()[c.index].code.en);
    EXPECT_TRUE(lastText().starts_with("Lesson " + std::to_string(c.index + 1) + ":")) << lastText();
    EXPECT_EQ(chat().messages().back().role, Role::ai);
  }
}

TEST_F(WorkspaceTest, ReopeningALessonBringsBackItsCodeAndKeepsViewTabAndHistory) {
  auto& ws = open();
  ws.setTab(Tab::code);
  ws.setView(View::breadboard);
  // Both are set by hand to tell them apart afterwards: the history survives opening a lesson, the
  // run log is emptied.
  ws.edit([](auto& s) { s.history.push_back({"user", "hi"}); s.runLog = "log"; });
  // The loop is not advanced in this test, so the autosave timer never fires. The edit survives
  // only because leaving the lesson keeps it.
  ws.editCode("my edits");
  ws.openLesson(1);
  EXPECT_EQ(state().code, ws.lessons()[1].code.en);
  ws.openLesson(0);
  EXPECT_EQ(state().code, "my edits");
  EXPECT_EQ(state().tab, Tab::code);
  EXPECT_EQ(state().view, View::breadboard);
  EXPECT_EQ(state().history.size(), 1u);
  EXPECT_EQ(state().runLog, "");
  EXPECT_EQ(lastText(), "Lesson 1: “Make the light blink” ★ — " + ws.currentLesson().intro.en);
}
// ---- confirmation -----------------------------------------------------------------------------

TEST_F(WorkspaceTest, HeldActionsWaitAndTheNewestReplacesTheOlder) {
  // `waiting` is the kind of the one action expected to be held once the whole turn has been
  // worked through.
  struct Case {
    std::vector<tutor::TutorAction> actions;
    std::string_view waiting;
  };
  // There is a single place for a held action and the last one takes it. In the third case
  // clearCode waits first, the tab switch goes through without being held, and run then takes the
  // place of clearCode.
  const Case cases[] = {
      {{tutor::Run{}, tutor::Run{}}, "run"},
      {{tutor::Run{}, tutor::ClearCode{}}, "clearCode"},
      {{tutor::ClearCode{}, tutor::SwitchTab{"code"}, tutor::Run{}}, "run"},
  };
  for (const Case& c : cases) {
    // Each case gets a newly opened workspace, so a question left by the case before cannot pass
    // for this one's. The message count is taken after opening because the greeting already stands
    // in the chat.
    open();
    const auto before = chat().messages().size();
    turn(c.actions);
    ASSERT_TRUE(state().pendingConfirm);
    EXPECT_EQ(tutor::kindOf(*state().pendingConfirm), c.waiting);
    EXPECT_EQ(flows.runs, 0);
    EXPECT_EQ(chat().messages().size(), before);
  }
}

TEST_F(WorkspaceTest, AnsweringTheQuestion) {
  auto& ws = open();
  const std::string code = state().code;
  turn({tutor::ClearCode{}});
  // A refusal drops the held action without a trace: the code stays and the chat still has just
  // the two greeting messages.
  ws.answerConfirmation(false);
  EXPECT_FALSE(state().pendingConfirm);
  EXPECT_EQ(state().code, code);
  EXPECT_EQ(chat().messages().size(), 2u);

  turn({tutor::ClearCode{}});
  // Taken before the answer, because clearing replaces the text from outside the editor and has to
  // move the revision. Only growth is checked here, not by how much.
  const auto revision = state().codeRevision;
  ws.answerConfirmation(true);
  EXPECT_EQ(state().code, "");
  EXPECT_GT(state().codeRevision, revision);
  EXPECT_EQ(state().tab, Tab::code);
  EXPECT_EQ(lastText(), "🧹 Cleared the editor.");

  turn({tutor::Run{}});
  ws.answerConfirmation(true);
  EXPECT_EQ(flows.runs, 1);
  EXPECT_EQ(lastText(), "🧹 Cleared the editor.");  // the run flow reports for itself
  ws.answerConfirmation(true);                       // nothing waits any more
  EXPECT_EQ(flows.runs, 1);
}

TEST_F(WorkspaceTest, QuestionOutlivesSwitchesAndTurns) {
  auto& ws = open();
  turn({tutor::Run{}});
  ws.switchLanguage(base::Lang::zh);
  // The code is still the untouched starter, so the board changes at once and raises no question
  // of its own.
  ws.switchBoard("esp32");
  ws.openLesson(2);
  // Setting code needs no confirmation, so it runs straight away and leaves the waiting run where
  // it is.
  turn({tutor::SetCode{"x"}});
  ASSERT_TRUE(state().pendingConfirm);
  EXPECT_EQ(tutor::kindOf(*state().pendingConfirm), "run");
}

// ---- circuits ---------------------------------------------------------------------------------

TEST_F(WorkspaceTest, RejectedCircuitsAreRetriedTwiceThenGivenUp) {
  // `valid` lists the circuits in the order they are sent, `replies` the last chat line after
  // each, and `feedbackTurns` how many corrections went to the model in all.
  struct Case {
    std::vector<bool> valid;
    std::vector<std::string> replies;
    std::size_t feedbackTurns;
  };
  const std::string retrying = "🔧 That wiring wasn't quite right — let me fix it…";
  const std::string bad =
      "Hmm, I couldn't get that circuit right. Tell me again what you'd like and I'll retry.";
  const std::string updated = "🔌 Updated the circuit!";
  // Two rejections in a row are sent back, the third gives up and sets the count to zero. In the
  // second case the fourth rejection therefore counts as a first one: 2 + 1 = 3 feedback turns. In
  // the third case the accepted circuit resets the count after one retry, so two more follow
  // before giving up: 1 + 2 = 3.
  const Case cases[] = {
      {{false, false, false}, {retrying, retrying, bad}, 2},
      {{false, false, false, false}, {retrying, retrying, bad, retrying}, 3},
      {{false, true, false, false, false}, {retrying, updated, retrying, retrying, bad}, 3},
  };
  for (const Case& c : cases) {
    // The recorded turns outlive a workspace, so without this the turns of the case before would
    // be counted again.
    flows.turns.clear();
    open();
    std::vector<std::string> replies;
    for (bool valid : c.valid) {
      // One circuit per turn: feedback is sent only when the turn is over, so each rejection gets
      // its own reply and its own feedback.
      turn({circuitAction(valid ? kGoodCircuit : kBadCircuit)});
      replies.push_back(lastText());
    }
    EXPECT_EQ(replies, c.replies);
    ASSERT_EQ(flows.turns.size(), c.feedbackTurns);
    for (const Turn& t : flows.turns) {
      // With an empty bubble text the correction reaches the model without appearing in the chat
      // as something the child said.
      EXPECT_EQ(t.bubbleText, "");
      // Both faults of the bad circuit are reported in one message, joined by a semicolon, so the
      // model can mend them in a single try.
      EXPECT_TRUE(t.modelText.starts_with(
          "The updateCircuit you just called failed validation: unknown part kind: laser (x1); "
          "net ? needs ≥2 endpoints. Fix it"))
          << t.modelText;
    }
  }
}

TEST_F(WorkspaceTest, FeedbackWaitsForTheTurnAndTheRunAndSpeaksTheLanguageOfThatMoment) {
  auto& ws = open();
  // Closes both gates at once, the turn and the run; the feedback may leave only when neither is
  // active.
  ws.edit([](auto& s) { s.busy = true; s.runState = workspace::RunState::running; });
  ws.dispatchAction(circuitAction(kBadCircuit));
  // A second rejection while the first still waits. It raises the retry count to 2 but replaces
  // the waiting error, which is why a single turn goes out later.
  ws.dispatchAction(circuitAction(R"({"schemaVersion":1,"parts":[],"nets":[{"endpoints":[]}]})"));
  EXPECT_EQ(state().circuitRetries, 2);
  // Switched after both rejections and before sending. The Chinese text expected below shows that
  // the message is composed when it is sent, not when the circuit is rejected.
  ws.switchLanguage(base::Lang::zh);
  // Opens just one of the two gates: the turn has ended but the run goes on, so nothing may be
  // sent yet.
  ws.edit([](auto& s) { s.busy = false; });
  EXPECT_TRUE(flows.turns.empty());
  // The edit that opens the second gate sends the feedback itself; the loop need not be advanced.
  ws.edit([](auto& s) { s.runState = workspace::RunState::idle; });
  ASSERT_EQ(flows.turns.size(), 1u);
  // Only the last rejection's errors go out.
  EXPECT_TRUE(flows.turns[0].modelText.starts_with("刚才的 updateCircuit 没通过校验：net ? needs"))
      << flows.turns[0].modelText;
  // Cleared once sent, or the next edit in an idle workspace would send the same feedback again.
  EXPECT_FALSE(state().pendingCircuitError);
}

TEST_F(WorkspaceTest, AcceptedCircuitIsShownAndKeptForTheLessonOrTheCourse) {
  auto& ws = open();
  // Starts from the other tab and the other view, so the move to the schematic on the circuit tab
  // is visible.
  ws.setTab(Tab::code);
  ws.setView(View::breadboard);
  turn({circuitAction(kGoodCircuit)});
  EXPECT_EQ(state().circuit->record(), Json::parse(kGoodCircuit));
  EXPECT_EQ(state().view, View::schematic);
  EXPECT_EQ(state().tab, Tab::circuit);
  // Outside a course the circuit is stored as an override under the board and the lesson id, here
  // mega and blink.
  EXPECT_EQ(stored("work.circuit.mega.blink"), base::jsonText(Json::parse(kGoodCircuit)));
  // The prompt quotes the accepted circuit as JSON, so the model's next change builds on what the
  // child sees now.
  EXPECT_NE(ws.systemPrompt().find("is:\n{\"schemaVersion\":1,\"parts\":[{\"id\":\"led1\",\"kind\":"
                                   "\"led\",\"color\":\"红\"}"),
            std::string::npos);

  // A rejected circuit changes none of it.
  ws.setView(View::breadboard);
  // Held from before the rejected turn, to check that the circuit in place is left alone and not
  // rebuilt or emptied.
  const auto circuit = state().circuit;
  turn({circuitAction(kBadCircuit)});
  EXPECT_EQ(state().circuit, circuit);
  EXPECT_EQ(state().view, View::breadboard);

  // With a course open the course takes the circuit and the current code; no override.
  turn({tutor::SaveCourse{"Lamp"}});
  ws.editCode("typed");
  // Removes the override written earlier in this test. If the next circuit were stored for the
  // lesson in spite of the open course, the key would come back.
  storage->items.erase("work.circuit.mega.blink");
  // A circuit without any parts or nets is valid. What fails validation in the feedback test above
  // is a net without enough endpoints.
  turn({circuitAction(R"({"schemaVersion":1,"parts":[],"nets":[]})")});
  EXPECT_EQ(stored("work.circuit.mega.blink"), "(absent)");
  EXPECT_EQ(state().currentCourse->record["circuit"], Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"));
  // The typing had not reached its autosave, yet it is saved along with the circuit, both in the
  // open course and in the store.
  EXPECT_EQ(state().currentCourse->code(), "typed");
  EXPECT_EQ(ws.stores().getCourse(state().currentCourse->id())->code(), "typed");
}

TEST_F(WorkspaceTest, ActionsOfOneTurnWorkOnWhatTheEarlierOnesLeft) {
  auto& ws = open();
  // Lesson number 2 is index 1, the button lesson. The circuit that follows in the same turn must
  // be filed there and not under blink, which was open when the turn began.
  turn({tutor::LoadLesson{2}, circuitAction(kGoodCircuit)});
  EXPECT_EQ(stored("work.circuit.mega.button"), base::jsonText(Json::parse(kGoodCircuit)));
  EXPECT_EQ(stored("work.circuit.mega.blink"), "(absent)");

  turn({tutor::LoadLesson{3}, tutor::SaveCourse{"Fade copy"}});
  // A newly saved course goes to the end of the list, so back() is the one just made.
  const auto course = ws.stores().listCourses().back();
  EXPECT_EQ(course.circuit(), ws.lessons()[2].circuitModel->record());
  EXPECT_EQ(course.code(), ws.lessons()[2].code.en);

  // The work comes back whenever the lesson is opened on its board; another board's lesson is
  // its own.
  ws.openLesson(1);
  EXPECT_EQ(state().circuit->record(), Json::parse(kGoodCircuit));
  EXPECT_NE(state().circuit, ws.currentLesson().circuitModel);
  ws.switchBoard("esp32");
  ws.openLesson(1);
  // The override was stored for mega only, so the same index on esp32 shows that lesson's own
  // circuit.
  EXPECT_EQ(state().circuit, ws.currentLesson().circuitModel);
}

// ---- courses ----------------------------------------------------------------------------------

TEST_F(WorkspaceTest, SavingANewCourseOpensIt) {
  auto& ws = open();
  // Typed but not yet autosaved; saving a course takes the code from the editor's current state
  // and not from storage.
  ws.editCode("int led = 13;");
  turn({tutor::SaveCourse{"My Robot"}});
  ASSERT_TRUE(state().currentCourse);
  const auto& record = state().currentCourse->record;
  EXPECT_EQ(record["name"], "My Robot");
  EXPECT_EQ(record["boardId"], "mega");
  EXPECT_EQ(record["code"], "int led = 13;");
  // Nothing replaced the lesson's circuit, so the course receives a copy of the lesson's record.
  EXPECT_EQ(record["circuit"], ws.currentLesson().circuitModel->record());
  EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
  // The marker holds the course id and not its name; it is what the next opening uses to reopen
  // the course.
  EXPECT_EQ(stored("course.open"), record["id"]);
  EXPECT_EQ(lastText(), "💾 Saved as “My Robot” — find it under 📂 Load.");
}

TEST_F(WorkspaceTest, SavingOverMatchesNamesIgnoringCaseAndSurroundingSpace) {
  struct Case {
    std::string existing;
    std::string saved;
    bool over;
  };
  // Names are compared after trimming and case folding, and the folding reaches beyond ASCII, as É
  // and é show. The match is on the whole name: Robot is only the beginning of Robot 2, so that
  // save makes a new course.
  const Case cases[] = {
      {" My Robot ", "my robot", true},
      {"ÉCOLE", "école", true},
      {"Robot", "Robot 2", false},
      {"机器人", "机器人", true},
  };
  for (const Case& c : cases) {
    // Empties storage so that courses saved by an earlier case are neither matched nor counted.
    storage->items.clear();
    workspace::Stores stores(ports);
    stores.upsertCourse(savedCourse("old", c.existing));
    // A second course makes the order visible: a save over the first one moves it behind this one.
    stores.upsertCourse(savedCourse("other", "Other"));
    open();
    turn({tutor::SaveCourse{c.saved}});
    const auto courses = stores.listCourses();
    ASSERT_EQ(courses.size(), c.over ? 2u : 3u) << c.existing;
    const auto& last = courses.back().record;
    // Saving over keeps the id and the creation time but takes the name as newly written, so My
    // Robot becomes my robot.
    EXPECT_EQ(last["name"], c.saved);
    EXPECT_EQ(last["id"] == "old", c.over) << c.existing;
    EXPECT_EQ(last["createdAt"] == "2026-01-02T03:04:05.000Z", c.over);
    // Starting from old, other: saving over moves old to the end and leaves other in front, while
    // a new course is appended and leaves old in front.
    EXPECT_EQ(courses.front().id(), c.over ? "other" : "old");
  }
}

TEST_F(WorkspaceTest, LoadCourseFindsSavedCoursesThenLessons) {
  workspace::Stores(ports).upsertCourse(savedCourse("c-esp", "Radar", "esp32"));
  auto& ws = open();
  ws.edit([](auto& s) { s.history.push_back({"user", "hi"}); });
  // The tutor hears of courses made on the other board too.
  EXPECT_NE(ws.systemPrompt().find("A light that sees you move; saved — c-esp = Radar. When"),
            std::string::npos);

  // No course matches fade, so the lesson with that id opens: index 2, announced as lesson 3.
  turn({tutor::LoadCourse{"fade"}});
  EXPECT_EQ(state().lessonIdx, 2u);
  EXPECT_TRUE(lastText().starts_with("Lesson 3: “Breathing light”"));

  // Counted before the failing request. An unknown id adds exactly one message and leaves the open
  // lesson alone.
  const auto before = chat().messages().size();
  turn({tutor::LoadCourse{"nope"}});
  EXPECT_EQ(state().lessonIdx, 2u);
  EXPECT_EQ(texts(chat(), before), std::vector<std::string>{"Hmm, I couldn't find that course."});

  ws.setView(View::breadboard);
  turn({tutor::LoadCourse{"c-esp"}});
  EXPECT_EQ(state().boardId, "esp32");
  EXPECT_EQ(stored("boardId"), "esp32");
  // The lesson index stays at 2 under the course, although opening the course changed the board.
  EXPECT_EQ(state().lessonIdx, 2u);
  EXPECT_EQ(state().view, View::schematic);
  EXPECT_EQ(state().history.size(), 1u);                // the chat and history stay
  // One message for the course not found and one for the course opened. A board change that comes
  // with a course adds no divider, unlike switching the board directly.
  EXPECT_EQ(chat().messages().size(), before + 2);
  EXPECT_EQ(stored("course.open"), "c-esp");
}

TEST_F(WorkspaceTest, BrokenCourseChangesNothing) {
  // Saved for the other board, so a switch made before the circuit was checked would show up in
  // the state.
  workspace::Stores(ports).upsertCourse(savedCourse("bad", "Broken", "esp32", kBadCircuit));
  open();
  const std::string code = state().code;
  pickFromLoadDialog("bad");
  EXPECT_EQ(state().boardId, "mega");
  EXPECT_EQ(state().code, code);
  EXPECT_FALSE(state().currentCourse);
  // The dialog closes although the course could not be opened; the reason is given in the chat.
  EXPECT_FALSE(load().isOpen());
  EXPECT_EQ(lastText(), "Oops — that course looks broken, so I couldn't open it.");
  // A failed pick must not have the model greet a course that is not open.
  EXPECT_TRUE(flows.turns.empty());
}

TEST_F(WorkspaceTest, DeletingTheOpenCourseReopensTheLesson) {
  workspace::Stores stores(ports);
  stores.upsertCourse(savedCourse("a", "A"));
  stores.upsertCourse(savedCourse("b", "B"));
  auto& ws = open();
  // The lesson opened here is the one to come back when the open course is deleted; with index 1
  // it cannot be confused with the default first lesson.
  ws.openLesson(1);
  pickFromLoadDialog("a");
  ws.load().open();
  // Starts an autosave for a that is still waiting when a is deleted further down.
  ws.editCode("typed into a");

  const auto before = chat().messages().size();
  // Deleting a course that is not open says nothing and leaves the open one in place; only the
  // list in the dialog gets shorter.
  ws.deleteCourse("b");
  EXPECT_EQ(chat().messages().size(), before);
  EXPECT_EQ(state().currentCourse->id(), "a");
  ASSERT_EQ(load().courses().size(), 1u);

  // The waiting save has to be given up here. Were it to run after the deletion, it would store
  // the course anew.
  ws.deleteCourse("a");
  EXPECT_FALSE(state().currentCourse);
  EXPECT_EQ(stored("course.open"), "(absent)");
  EXPECT_EQ(state().code, ws.lessons()[1].code.en);
  EXPECT_TRUE(lastText().starts_with("Lesson 2:"));
  EXPECT_TRUE(load().courses().empty());
  EXPECT_TRUE(load().isOpen());
  // Longer than the 700 ms autosave delay, so a timer left behind would have fired by now.
  loop.advance(1s);
  EXPECT_TRUE(stores.listCourses().empty());  // the autosave did not bring it back
}

// ---- switches ---------------------------------------------------------------------------------

TEST_F(WorkspaceTest, SwitchingToTheSameLanguageOrBoardChangesNothing) {
  auto& ws = open();
  ws.editCode("edited");
  // A copy, to be compared in full later; together with the write count it shows that the three
  // calls neither spoke nor stored anything.
  const auto messages = chat().messages();
  const int writes = storage->writes;
  ws.switchLanguage(base::Lang::en);
  ws.switchBoard("mega");
  ws.switchBoard("uno");  // not a board of the catalogue
  EXPECT_EQ(state().boardId, "mega");
  EXPECT_EQ(chat().messages(), messages);
  EXPECT_EQ(state().code, "edited");
  EXPECT_EQ(storage->writes, writes);
}

TEST_F(WorkspaceTest, SwitchingLanguageKeepsTheChatAndTheChildsCode) {
  storage->items["child.profile"] = R"({"name":"Mia","age":9})";
  auto& ws = open();
  ws.openLesson(2);
  ws.editCode("edited");
  ws.edit([](auto& s) { s.history.push_back({"user", "hi"}); s.runLog = "log"; });
  const auto before = texts(chat());
  ws.switchLanguage(base::Lang::zh);
  EXPECT_EQ(stored("lang"), "zh");
  EXPECT_EQ(state().code, "edited");
  // The model's history starts afresh in the new language, while the chat the child sees is kept.
  EXPECT_TRUE(state().history.empty());
  EXPECT_EQ(state().runLog, "");
  // The earlier messages, a divider, then the greeting in the new language.
  const auto after = texts(chat());
  // At least two more: the divider and one or more lines of greeting.
  ASSERT_GE(after.size(), before.size() + 2);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(after[before.size()], "—— 中文 ——");
  EXPECT_EQ(chat().messages()[before.size()].role, Role::system);
  EXPECT_TRUE(lastText().starts_with("第 3 课：「呼吸灯」"));
}

TEST_F(WorkspaceTest, AnUntouchedStarterFollowsTheLanguage) {
  auto& ws = open();
  ws.openLesson(2);
  // Whether a starter counts as untouched is decided by comparing texts, not by remembering that
  // something was typed. An edit undone by hand therefore still follows the language.
  ws.editCode("edited");
  ws.editCode(ws.lessons()[2].code.en);  // typed back to the starter
  ws.switchLanguage(base::Lang::zh);
  EXPECT_EQ(state().code, ws.lessons()[2].code.zh);
  ws.switchLanguage(base::Lang::en);
  EXPECT_EQ(state().code, ws.lessons()[2].code.en);
  // Gives any autosave started by the edits time to run; code equal to the starter must leave no
  // draft behind.
  loop.advance(5s);
  EXPECT_EQ(stored("draft.mega.fade"), "(absent)");
}
TEST_F(WorkspaceTest, SwitchingLanguageKeepsTheOpenCourse) {
  storage->items["child.profile"] = R"({"name":"Mia","age":9})";
  workspace::Stores(ports).upsertCourse(savedCourse("c", "Lamp"));
  auto& ws = open();
  // Puts a lesson other than the first beneath the course. The greeting after the switch has to
  // name the course and not this lesson.
  ws.openLesson(3);
  pickFromLoadDialog("c");
  ws.editCode("course edit");
  ws.switchLanguage(base::Lang::zh);
  ASSERT_TRUE(state().currentCourse);
  EXPECT_EQ(state().code, "course edit");
  EXPECT_EQ(state().circuit->record(), Json::parse(kGoodCircuit));
  EXPECT_EQ(lastText(), "你的作品「Lamp」已经打开啦，我们接着做吧！🚀");
}

TEST_F(WorkspaceTest, SwitchingBoardWithTheChildsCodeAsksFirstThenClosesTheCourseAndKeepsPorts) {
  workspace::Stores(ports).upsertCourse(savedCourse("c", "Lamp"));
  auto& ws = open();
  pickFromLoadDialog("c");
  ws.setTab(Tab::code);
  ws.edit([](auto& s) {
    // Ports and the chosen port describe the computer and not the board, so they are expected to
    // survive the switch.
    s.ports = {{"/dev/ttyUSB0", "USB", std::nullopt, std::nullopt}};
    s.port = "/dev/ttyUSB0";
    s.history.push_back({"user", "hi"});
  });
  // Moves the lesson index to 2 before the course is reopened, so the return to 0 after the board
  // switch can be seen.
  ws.openLesson(2);
  pickFromLoadDialog("c");
  const auto messages = chat().messages();
  // An open course holds the child's own work, so the switch only notes the wanted board and waits
  // for an answer.
  ws.switchBoard("esp32");
  ASSERT_EQ(state().pendingBoard, "esp32");
  EXPECT_EQ(state().boardId, "mega");
  // The same call answers a board question and a held tutor action.
  ws.answerConfirmation(false);  // "no": nothing changes
  EXPECT_FALSE(state().pendingBoard);
  EXPECT_EQ(chat().messages(), messages);
  EXPECT_TRUE(state().currentCourse);

  ws.switchBoard("esp32");
  ws.answerConfirmation(true);
  EXPECT_FALSE(state().currentCourse);
  EXPECT_EQ(stored("course.open"), "(absent)");
  EXPECT_EQ(stored("boardId"), "esp32");
  EXPECT_EQ(state().lessonIdx, 0u);
  EXPECT_EQ(state().code, ws.lessons()[0].code.en);
  EXPECT_EQ(state().circuit, ws.lessons()[0].circuitModel);
  EXPECT_EQ(state().tab, Tab::code);
  EXPECT_EQ(state().port, "/dev/ttyUSB0");
  EXPECT_TRUE(state().history.empty());
  // The chat stays: a divider, then the greeting for the new board.
  ASSERT_EQ(chat().messages().size(), messages.size() + 3);
  EXPECT_TRUE(std::equal(messages.begin(), messages.end(), chat().messages().begin()));
  EXPECT_EQ(chat().messages()[messages.size()].text, "— Now on the ESP32 Dev Module —");
  EXPECT_EQ(lastText(), "First, what's your name? And how old are you? 🙂");
}

TEST_F(WorkspaceTest, ABoardSwitchKeepsEachBoardsDraftsAndAnUntouchedSketchSwitchesAtOnce) {
  auto& ws = open();
  ws.switchBoard("esp32");  // nothing typed: no question
  EXPECT_EQ(state().boardId, "esp32");
  ws.editCode("esp32 blink of my own");
  // The code now differs from the starter, so this switch asks, while the one before went through
  // at once.
  ws.switchBoard("mega");
  ASSERT_EQ(state().pendingBoard, "mega");
  ws.answerConfirmation(true);
  EXPECT_EQ(state().code, ws.lessons()[0].code.en);
  // Mega shows its untouched starter again, so going back needs no answer.
  ws.switchBoard("esp32");
  EXPECT_EQ(state().code, "esp32 blink of my own");
  // Stored without the loop being advanced: leaving the board wrote the draft, under the key of
  // the board it was typed on.
  EXPECT_EQ(stored("draft.esp32.blink"), "esp32 blink of my own");
  // The lesson stays open across a switch where the other board has it too, else the first.
  ws.openLesson(4);
  // The lesson is remembered by id because the same lesson may stand at a different index on
  // another board.
  const std::string traffic = ws.currentLesson().id;
  ws.switchBoard("mega");
  EXPECT_EQ(ws.currentLesson().id, traffic);
  ws.openLesson(10);
  // Stops the test if the lesson order changes, since the last check means something only for a
  // lesson that esp32 lacks.
  ASSERT_EQ(ws.currentLesson().id, "thermometer");
  ws.switchBoard("esp32");
  EXPECT_EQ(state().lessonIdx, 0u) << "the thermometer is the Mega's alone";
}
// ---- code autosave ----------------------------------------------------------------------------

TEST_F(WorkspaceTest, TypingInACourseIsSaved700msAfterTheLastKeystroke) {
  workspace::Stores stores(ports);
  stores.upsertCourse(savedCourse("c", "Lamp"));
  auto& ws = open();
  pickFromLoadDialog("c");
  EXPECT_EQ(loop.pendingTimers(), 0u);  // opening starts no save

  // Each keystroke starts the wait again. After 300 + 300 + 699 ms the first one is 1299 ms old,
  // yet nothing is stored, because only 699 ms have passed since the last.
  ws.editCode("v");
  loop.advance(300ms);
  ws.editCode("vo");
  loop.advance(300ms);
  ws.editCode("voi");
  loop.advance(699ms);
  EXPECT_EQ(stores.getCourse("c")->code(), "// course code");
  // Three keystrokes leave one timer, so the delay is restarted and not stacked.
  EXPECT_EQ(loop.pendingTimers(), 1u);
  // Counted just before the deadline to prove that the last millisecond brings exactly one write
  // and not one per keystroke.
  const int writes = storage->writes;
  loop.advance(1ms);
  EXPECT_EQ(stores.getCourse("c")->code(), "voi");
  EXPECT_EQ(state().currentCourse->code(), "voi");
  EXPECT_EQ(storage->writes, writes + 1);

  // Typing back to what the course holds starts nothing; neither does applyCode, which saves at once.
  ws.editCode("voi");
  ws.applyCode("void loop() {}");
  EXPECT_EQ(loop.pendingTimers(), 0u);
  EXPECT_EQ(stores.getCourse("c")->code(), "void loop() {}");
  EXPECT_EQ(lastText(), "✏️ Put it in the code panel — press ▶ Run to try it.");
}

TEST_F(WorkspaceTest, TypingInALessonIsKeptAsItsDraftAcrossRestarts) {
  auto& ws = open();
  // Outside a course the same delay applies, but the code goes to a draft under board and lesson
  // id.
  ws.editCode("something");
  EXPECT_EQ(loop.pendingTimers(), 1u);
  loop.advance(700ms);
  EXPECT_EQ(stored("draft.mega.blink"), "something");
  ws.editCode("something more");  // typed just before quitting: written on the way out
  // No time has passed since the last edit, so the text can only reach storage while the old
  // workspace is being closed.
  restart();
  // From here on the test goes through wsPtr, because ws still refers to the workspace that the
  // restart replaced.
  EXPECT_EQ(state().code, "something more");
  // Back to the starter: the draft goes, and the starter follows the language again.
  wsPtr->editCode(wsPtr->currentLesson().code.en);
  loop.advance(700ms);
  EXPECT_EQ(stored("draft.mega.blink"), "(absent)");
  wsPtr->openLesson(1);
  wsPtr->openLesson(0);
  loop.advance(5s);
  for (const auto& [key, value] : storage->items)
    EXPECT_FALSE(key.starts_with("draft.")) << key;  // opening lessons makes no drafts
}

TEST_F(WorkspaceTest, AFullDiskIsToldOnceTheWorkIsKeptAndWrittenWhenSpaceReturns) {
  storage->items["lang"] = "zh";
  auto& ws = open();
  ws.start();
  // Every write fails from here on; the text is quoted at the end of the warning, in the part
  // meant for grown-ups.
  storage->failWith = "database or disk is full";
  ws.editCode("我的代码");
  loop.advance(700ms);
  EXPECT_EQ(lastText(),
            "⚠️ 我刚才没能把你的作品保存到这台电脑上。Wirelet 开着的时候它都在这里，我会一直再试。"
            "给大人看：database or disk is full");
  // Counted after the first warning. Later failures may add only the answer to the course save,
  // not another warning.
  const std::size_t told = chat().messages().size();
  // The course saved meanwhile is listed, but not called saved; nothing is told twice.
  turn({tutor::SaveCourse{"Lamp"}});
  EXPECT_EQ(lastText(), "⚠️「Lamp」还没能保存到这台电脑上 —— Wirelet 开着的时候它都在，我会一直再试。");
  EXPECT_EQ(chat().messages().size(), told + 1);
  ws.load().open();
  // The list includes the course although storage has refused it, so the dialog shows unsaved work
  // as well.
  ASSERT_EQ(load().courses().size(), 1u);
  ws.load().close();
  loop.advance(5s);  // still full: tried again, quietly
  EXPECT_EQ(chat().messages().size(), told + 1);

  // Nothing new is typed after this: the next retry alone has to write all that was held back.
  storage->failWith.clear();
  loop.advance(5s);
  EXPECT_EQ(lastText(), "✅ 又能保存啦 —— 你做的东西都存好了。");
  EXPECT_EQ(stored("draft.mega.blink"), "我的代码");
  // A fresh Stores reads what was really written, so this does not pass on the strength of the
  // workspace's own memory.
  ASSERT_EQ(workspace::Stores(ports).listCourses().size(), 1u);
  EXPECT_EQ(workspace::Stores(ports).listCourses()[0].code(), "我的代码");
  EXPECT_NE(stored("course.open"), "(absent)");
}

TEST_F(WorkspaceTest, WhatAFailingStoreHeldIsWrittenOnTheWayOut) {
  auto& ws = open();
  storage->failWith = "disk I/O error";
  ws.editCode("unsaved");
  loop.advance(700ms);
  // Storage works again, but no time passes, so no retry can run. The held draft has to be written
  // while closing.
  storage->failWith.clear();
  restart();
  EXPECT_EQ(state().code, "unsaved");
}

TEST_F(WorkspaceTest, AStoreFileMadeAgainIsTold) {
  auto& ws = open();
  ws.start();
  // Makes storage report that its file was made anew; the workspace notices while the loop
  // advances and tells the child.
  storage->recreated = true;
  loop.advance(5s);
  EXPECT_EQ(lastText(), "⚠️ My save file was deleted while I was open. I made a new one and put everything back in it.");
}
TEST_F(WorkspaceTest, TypingNotYetSavedGoesToItsCourseWhenAnotherOpens) {
  workspace::Stores stores(ports);
  stores.upsertCourse(savedCourse("a", "A"));
  stores.upsertCourse(savedCourse("b", "B"));
  auto& ws = open();
  pickFromLoadDialog("a");
  ws.editCode("a's last words");
  // Well short of 700 ms, so the typing is still waiting when the other course opens.
  loop.advance(100ms);
  pickFromLoadDialog("b");
  EXPECT_EQ(stores.getCourse("a")->code(), "a's last words");
  // The waiting text belongs to the course it was typed in; written after the switch without that
  // care, it would land in b.
  EXPECT_EQ(stores.getCourse("b")->code(), "// course code");
  ws.editCode("b's words");
  // Saving under a new name opens C, so b is left in the same way as by a pick, and its waiting
  // text has to go to b first.
  turn({tutor::SaveCourse{"C"}});  // saved as a new course
  EXPECT_EQ(stores.getCourse("b")->code(), "b's words");
  ws.editCode("c's words");
  // Destroying the workspace writes the typing still waiting. C is the newest course and so the
  // last in the list.
  wsPtr = nullptr;  // closing the window
  EXPECT_EQ(stores.listCourses().back().code(), "c's words");
}

TEST_F(WorkspaceTest, ReopeningTheOpenCourseKeepsTheLatestTyping) {
  workspace::Stores stores(ports);
  stores.upsertCourse(savedCourse("c", "Lamp"));
  auto& ws = open();
  pickFromLoadDialog("c");

  // The tutor reopens it while the typing waits for its autosave.
  ws.editCode("typed just now");
  // The waiting text must be stored before the course is read again, or the reopened course would
  // show the older code.
  turn({tutor::LoadCourse{"c"}});
  EXPECT_EQ(state().code, "typed just now");
  EXPECT_EQ(stores.getCourse("c")->code(), "typed just now");

  // The load dialog's list was read before the autosave: picking it opens what is stored.
  ws.editCode("typed again");
  // The dialog takes its list here, before the autosave stores the new code, so the entry for the
  // course is out of date when it is picked.
  ws.load().open();
  loop.advance(700ms);
  ws.pickCourse("c");
  EXPECT_EQ(state().code, "typed again");
  EXPECT_EQ(state().currentCourse->code(), "typed again");
}

TEST_F(WorkspaceTest, EditorKeystrokesKeepTheRevisionOutsideChangesMoveIt) {
  auto& ws = open();
  // Only the differences matter: typing leaves the revision alone, and each replacement from
  // outside raises it by one.
  const auto start = state().codeRevision;
  ws.editCode("typed");
  EXPECT_EQ(state().codeRevision, start);
  turn({tutor::SetCode{"from the tutor"}});
  EXPECT_EQ(state().codeRevision, start + 1);
  EXPECT_EQ(state().tab, Tab::code);
  // Even opening the lesson that is already current sets the code anew and so counts as a change
  // from outside.
  ws.openLesson(0);
  EXPECT_EQ(state().codeRevision, start + 2);
}

// ---- child, dialogs, greeting -----------------------------------------------------------------

TEST_F(WorkspaceTest, ChildInfoIsStoredAndWelcomed) {
  auto& ws = open();
  turn({tutor::SetChildInfo{"Mia", 9}});
  ASSERT_TRUE(state().child);
  // The profile is parsed instead of compared as text because its creation time differs on each
  // run.
  const Json profile = Json::parse(stored("child.profile"));
  EXPECT_EQ(profile["name"], "Mia");
  EXPECT_EQ(profile["age"], 9);
  EXPECT_TRUE(profile["createdAt"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(lastText(), "Nice to meet you, Mia! 🎉 Let's start.");
  EXPECT_EQ(chat().messages().size(), 3u);  // the greeting is not rebuilt
  // The prompt follows at once, so the tutor's next turn already knows the name and the age.
  EXPECT_NE(ws.systemPrompt().find("You are Mia's Arduino tutor. Mia is 9."), std::string::npos);
}

TEST_F(WorkspaceTest, PickingFromTheLoadDialogGreetsWithoutAChildBubble) {
  workspace::Stores(ports).upsertCourse(savedCourse("c", "Lamp"));
  auto& ws = open();
  ws.load().open();
  // Picking it is not a no-op: the introduction is posted and the model is asked to greet once
  // more.
  ws.pickLesson(0);  // the lesson that is already current
  EXPECT_FALSE(load().isOpen());
  EXPECT_TRUE(lastText().starts_with("Lesson 1:"));
  ASSERT_EQ(flows.turns.size(), 1u);
  EXPECT_EQ(flows.turns[0].bubbleText, "");
  EXPECT_TRUE(flows.turns[0].modelText.starts_with("The kid just opened \"Make the light blink\" ("));

  pickFromLoadDialog("c");
  ASSERT_EQ(flows.turns.size(), 2u);
  EXPECT_TRUE(flows.turns[1].modelText.starts_with("The kid just opened \"Lamp\""));
}

TEST_F(WorkspaceTest, GreetingWaitsUntilTheWorkspaceIsIdle) {
  auto& ws = open();
  // While a program runs, a greeting may not start a turn; it has to wait in the state.
  ws.edit([](auto& s) { s.runState = workspace::RunState::running; });
  ws.load().open();
  ws.pickLesson(3);
  EXPECT_TRUE(flows.turns.empty());
  // What waits is the title of the pick, enough to compose the greeting later.
  EXPECT_EQ(state().pendingGreeting, "Automatic night light");
  // The change to idle sends the greeting from within the edit, and the waiting title is cleared
  // so that it goes out once.
  ws.edit([](auto& s) { s.runState = workspace::RunState::idle; });
  ASSERT_EQ(flows.turns.size(), 1u);
  EXPECT_FALSE(state().pendingGreeting);
}

TEST_F(WorkspaceTest, SettingsDialogSavesClearsAndReports) {
  auto relay = std::make_shared<wirelet::testing::ScriptedGateway>();  // a relay with an AI of its own
  // Set before opening, so the workspace is built with the relay in place.
  ports.setAIGateway(relay);
  auto& ws = open();
  ws.settings().open();
  EXPECT_EQ(settings().draft().provider, "anthropic");
  EXPECT_EQ(settings().draft().model, "claude-sonnet-4-6");
  EXPECT_EQ(settings().draft().key, "");
  ws.settings().setModel("my-model");
  // Choosing another provider puts that provider's default model in place of the one typed, as a
  // model name belongs to its provider.
  ws.settings().setProvider("openai");
  EXPECT_EQ(settings().draft().model, "gpt-4o");
  ws.settings().setKey("  sk-123  ");
  ws.settings().save();
  EXPECT_FALSE(settings().isOpen());
  // The key is trimmed when saved: the two spaces on either side are gone.
  EXPECT_EQ(credentials->secrets["ai.key"], "sk-123");
  EXPECT_EQ(lastText(), "✅ Saved — now using your own AI.");

  ws.settings().open();
  EXPECT_EQ(settings().draft().key, "sk-123");
  // Only spaces, so it is blank after trimming. Saving then removes both the key and the stored
  // settings and falls back to the relay's AI.
  ws.settings().setKey("   ");
  ws.settings().save();
  EXPECT_TRUE(credentials->secrets.empty());
  EXPECT_EQ(stored("ai.settings"), "(absent)");
  EXPECT_EQ(lastText(), "Switched back to the built-in AI.");

  const auto before = chat().messages().size();
  ws.settings().open();
  // Closing without a result is a cancel and says nothing in the chat.
  ws.settings().close(std::nullopt);
  EXPECT_EQ(chat().messages().size(), before);

  // Without a keyring nothing is stored, and the parent is told why in the dialog, which stays
  // open; the child's chat gets nothing.
  credentials->running = false;
  ws.settings().open();
  ws.settings().setKey("sk-9");
  const auto chatSize = chat().messages().size();
  ws.settings().save();
  EXPECT_EQ(stored("ai.settings"), "(absent)");
  EXPECT_TRUE(settings().isOpen());
  EXPECT_TRUE(settings().draft().error.starts_with("⚠️ ")) << settings().draft().error;
  // The typed key stays in the draft, so saving can be tried again without entering it anew.
  EXPECT_EQ(settings().draft().key, "sk-9");
  EXPECT_EQ(chat().messages().size(), chatSize);
}

TEST_F(WorkspaceTest, WithoutARelayTheLocalModelNeedsNoKeyAndClearingSaysSo) {
  auto direct = std::make_shared<wirelet::testing::ScriptedGateway>();
  // Without a built-in AI there is nothing to fall back on, which changes the wording when the
  // settings are removed.
  direct->builtIn = false;
  ports.setAIGateway(direct);
  auto& ws = open();
  ws.settings().open();
  ws.settings().setProvider("local");
  EXPECT_EQ(settings().draft().model, "llama3.2");
  ws.settings().save();
  EXPECT_FALSE(settings().isOpen());
  // The stored settings have a provider and a model but no key, and loading them gives an empty
  // key, which is a complete choice for the local provider.
  EXPECT_EQ(stored("ai.settings"), R"({"provider":"local","model":"llama3.2"})");
  ASSERT_TRUE(workspace::Stores(ports).loadAISettings());
  EXPECT_EQ(workspace::Stores(ports).loadAISettings()->key, "");
  EXPECT_EQ(lastText(), "✅ Saved — now using your own AI.");

  // Another provider with a blank key is no choice at all.
  ws.settings().open();
  ws.settings().setProvider("openai");
  // The blank key does not leave the former choice in force: saving removes the stored local
  // settings as well.
  ws.settings().save();
  EXPECT_EQ(stored("ai.settings"), "(absent)");
  EXPECT_EQ(lastText(), "AI settings removed. Choose an AI in ⚙ so I can talk again.");
}

TEST_F(WorkspaceTest, SettingsTestAsksTheDialogsChoiceAndShowsTheAnswerInTheDialog) {
  auto gateway = std::make_shared<wirelet::testing::ScriptedGateway>();
  ports.setAIGateway(gateway);
  auto& ws = open();
  ws.settings().open();
  ws.settings().setProvider("google");
  ws.settings().setKey(" AIza-1 ");
  const auto chatSize = chat().messages().size();
  // The test uses the draft, trimmed key included, without saving it first. It sends no tools, so
  // the answer can only be text.
  ws.settings().test();
  ASSERT_EQ(gateway->calls.size(), 1u);
  const ports::ChatRequest& sent = gateway->last().request;
  ASSERT_TRUE(sent.choice);
  EXPECT_EQ(sent.choice->provider, "google");
  EXPECT_EQ(sent.choice->model, "gemini-2.0-flash");
  EXPECT_EQ(sent.choice->apiKey, "AIza-1");
  EXPECT_TRUE(sent.tools.empty());
  EXPECT_EQ(sent.messages.back().content, "Say hello in five words.");
  EXPECT_EQ(settings().draft().test, workspace::SettingsTest::running);
  // Partial text is shown as it comes in; the final reply then replaces it instead of being added
  // to it.
  gateway->text("Hello there");
  EXPECT_EQ(settings().draft().testText, "Hello there");
  gateway->reply("Hello there, happy builder!");
  EXPECT_EQ(settings().draft().test, workspace::SettingsTest::ok);
  EXPECT_EQ(settings().draft().testText, "✅ It works: Hello there, happy builder!");

  ws.settings().test();
  // A failed test shows the gateway's message as it is, without the lead-in used for a success.
  gateway->fail("Error", "API key not valid. Please pass a valid API key.",
                ports::ChatFailure::auth);
  EXPECT_EQ(settings().draft().test, workspace::SettingsTest::failed);
  EXPECT_EQ(settings().draft().testText, "API key not valid. Please pass a valid API key.");

  // An answer that comes after the provider changed, or after the dialog closed, shows nowhere.
  ws.settings().test();
  // Changing the provider makes the running test obsolete, so the reply that follows is dropped.
  ws.settings().setProvider("openai");
  gateway->reply("late");
  EXPECT_EQ(settings().draft().testText, "");
  // Nor in a dialog opened again meanwhile.
  ws.settings().setKey("sk-1");
  ws.settings().test();
  // Closes the dialog while the request with sk-1 is under way; the one with sk-2 is then sent
  // from the reopened dialog.
  ws.settings().close(std::nullopt);
  ws.settings().open();
  ws.settings().setKey("sk-2");
  ws.settings().test();
  // Five requests are out by now and the last is sk-2's, so size() - 2 is index 3, the one sent
  // with sk-1. Its answer must not end the newer test or put its text there.
  gateway->calls[gateway->calls.size() - 2].done(ports::ChatResult{"stale", {}});
  EXPECT_EQ(settings().draft().test, workspace::SettingsTest::running);
  EXPECT_EQ(settings().draft().testText, "");
  ws.settings().setKey("  ");
  ws.settings().test();  // a blank key is refused without asking anyone
  // Still five: the refused test sent no request.
  EXPECT_EQ(gateway->calls.size(), 5u);
  EXPECT_EQ(settings().draft().testText, "Type the key first.");
  EXPECT_EQ(chat().messages().size(), chatSize);
}

TEST_F(WorkspaceTest, UpdateCheckFromSettingsClosesTheDialogAndAnnounces) {
  auto& ws = open();
  ws.settings().open();
  // The request comes from the settings dialog, which closes so that the result can be seen in the
  // chat.
  ws.requestUpdateCheck();
  EXPECT_FALSE(settings().isOpen());
  EXPECT_EQ(flows.checks, std::vector<bool>{true});
}

// ---- observer ---------------------------------------------------------------------------------

TEST_F(WorkspaceTest, ObserverHearsOncePerOperation) {
  auto& ws = open();
  int heard = 0;
  // Registered after opening, so the calls made while the workspace starts up are not counted.
  ws.observe([&] { ++heard; });
  turn({tutor::LoadLesson{2}, tutor::SetCode{"x"}, circuitAction(kGoodCircuit)});
  EXPECT_EQ(heard, 5);  // busy on, three actions, busy off
  // A board switch touches much of the state in one go, yet the observer must hear it as a single
  // change.
  ws.switchBoard("esp32");
  EXPECT_EQ(heard, 6);
}

}  // namespace
