// What a lesson keeps: its own circuit and starter code never change; the child's work in it is
// kept per board until they start it over; the place, the chat and the child's name stay theirs.
#include <gtest/gtest.h>

#include <chrono>

#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

using namespace wirelet;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::Role;
using workspace::Tab;
using workspace::View;
using Json = nlohmann::ordered_json;

namespace {

struct LessonWorkTest : wirelet::testing::WorkspaceFixture {
  tutor::TutorAction circuitAction(const char* record) {
    return tutor::UpdateCircuit{Json::parse(record)};
  }
  void knownChild() { storage->items["child.profile"] = R"({"name":"Mia","age":10})"; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : chat().messages()) out.push_back(m.text);
    return out;
  }
};

TEST_F(LessonWorkTest, TheLessonStaysWholeAndItsWorkComesBackUntilStartedOver) {
  // A restart makes the workspace anew: always the current one.
  open();
  const auto ws = [&]() -> workspace::Workspace& { return *wsPtr; };
  for (const char* board : {"mega", "esp32"}) {
    ws().switchBoard(board);
    if (state().pendingBoard) ws().answerConfirmation(true);
    for (std::size_t i = 0; i < ws().lessons().size(); ++i) {
      const std::string what = std::string(board) + " lesson " + std::to_string(i + 1);
      ws().openLesson(i);
      const curriculum::Lesson lesson = ws().lessons()[i];
      const Json model = lesson.circuitModel->record();
      const std::string starter = lesson.code.en;
      EXPECT_FALSE(ws().lessonHasWork()) << what;

      // The tutor's circuit and the child's code are this lesson's work on this board.
      turn({circuitAction(wirelet::testing::kGoodCircuit)});
      ws().editCode("my own " + what);
      loop.advance(1s);
      EXPECT_TRUE(ws().lessonHasWork()) << what;
      ws().openLesson((i + 1) % ws().lessons().size());
      ws().openLesson(i);
      EXPECT_EQ(state().circuit->record(), Json::parse(wirelet::testing::kGoodCircuit)) << what;
      EXPECT_EQ(state().code, "my own " + what) << what;
      EXPECT_EQ(lesson.circuitModel->record(), model) << what;
      EXPECT_EQ(lesson.code.en, starter) << what;

      // Starting over asks first; "not yet" keeps everything.
      ws().askRestartLesson();
      ASSERT_TRUE(state().pendingRestart) << what;
      ws().answerConfirmation(false);
      EXPECT_EQ(state().code, "my own " + what) << what;
      ws().askRestartLesson();
      ws().answerConfirmation(true);
      EXPECT_EQ(state().circuit, ws().currentLesson().circuitModel) << what;
      EXPECT_EQ(state().code, starter) << what;
      EXPECT_FALSE(ws().lessonHasWork()) << what;
      loop.advance(1s);
      restart();
      ws().openLesson(i);
      EXPECT_EQ(state().circuit, ws().currentLesson().circuitModel) << what << " after a restart";
      EXPECT_EQ(state().code, starter) << what << " after a restart";
    }
  }
  // Work on one board never shows on the other.
  ws().switchBoard("mega");
  ws().openLesson(1);
  turn({circuitAction(wirelet::testing::kGoodCircuit)});
  ws().switchBoard("esp32");
  if (state().pendingBoard) ws().answerConfirmation(true);
  ws().openLesson(1);
  EXPECT_EQ(state().circuit, ws().currentLesson().circuitModel);
}

TEST_F(LessonWorkTest, AnOlderStoredCircuitBecomesTheLessonsWorkOnTheBoardChosenThen) {
  storage->items["boardId"] = "esp32";
  storage->items["circuit.override.nightlight"] = wirelet::testing::kGoodCircuit;
  auto& ws = open();
  EXPECT_EQ(stored("circuit.override.nightlight"), "(absent)");
  ws.openLesson(3);
  EXPECT_EQ(state().circuit->record(), Json::parse(wirelet::testing::kGoodCircuit));
  ws.switchBoard("mega");
  if (state().pendingBoard) ws.answerConfirmation(true);
  ws.openLesson(3);
  EXPECT_EQ(state().circuit, ws.currentLesson().circuitModel);
}

// Once the circuit is the child's own, the title and the "Needs:" line describe it.
TEST_F(LessonWorkTest, TitleAndShoppingListFollowTheChildsCircuit) {
  auto& ws = open();
  ws.openLesson(3);
  workspace::ViewModelBuilder builder;
  Json vm = builder.build(ws);
  EXPECT_EQ(vm["title"], "Automatic night light");
  EXPECT_EQ(vm["circuitPanel"]["restart"], false);
  turn({circuitAction(
      R"({"schemaVersion":1,"parts":[{"id":"r","kind":"led","color":"red"},{"id":"y","kind":"led","color":"yellow"},)"
      R"({"id":"g","kind":"led","color":"green"},{"id":"r1","kind":"resistor","value":"220Ω"},)"
      R"({"id":"r2","kind":"resistor","value":"220Ω"},{"id":"r3","kind":"resistor","value":"220Ω"}],)"
      R"("nets":[{"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"a"}]},)"
      R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"r","terminal":"anode"}]},)"
      R"({"endpoints":[{"part":"r","terminal":"cathode"},{"pin":"GND"}]}]})")});
  vm = builder.build(ws);
  EXPECT_EQ(vm["title"], "Your own circuit · lesson 4");
  EXPECT_EQ(vm["circuitPanel"]["parts"],
            "Needs: breadboard · red LED · yellow LED · green LED · 3 × 220Ω resistor · jumper wires");
  EXPECT_EQ(vm["circuitPanel"]["restart"], true);
  ws.switchLanguage(base::Lang::zh);
  vm = builder.build(ws);
  EXPECT_EQ(vm["title"], "你自己的电路 · 第 4 课");
  EXPECT_EQ(vm["circuitPanel"]["parts"],
            "需要：面包板 · 红色 LED · 黄色 LED · 绿色 LED · 3 × 220Ω 电阻 · 杜邦线");
}

TEST_F(LessonWorkTest, ARestartReturnsToTheSamePlaceWithTheChatAndAGreetingForWhatIsOpen) {
  knownChild();
  auto& ws = open();
  ws.openLesson(3);
  ws.setTab(Tab::code);
  ws.setView(View::breadboard);
  ws.edit([&](auto&) { ws.chat().append(Role::user, "can it be brighter?"); });
  loop.advance(2s);
  restart();
  EXPECT_EQ(state().lessonIdx, 3u);
  EXPECT_EQ(state().tab, Tab::code);
  EXPECT_EQ(state().view, View::breadboard);
  const auto back = texts();
  const auto asked = std::find(back.begin(), back.end(), "can it be brighter?");
  ASSERT_NE(asked, back.end());
  EXPECT_EQ(back[back.size() - 2], "— Welcome back, Mia! Here's where we stopped —");
  EXPECT_TRUE(back.back().starts_with("Lesson 4: “Automatic night light”")) << back.back();

  // With a course open, the greeting names the course.
  turn({tutor::SaveCourse{"Night owl"}});
  restart();
  EXPECT_EQ(lastText(), "Your project “Night owl” is open — shall we keep going? 🚀");
  EXPECT_TRUE(state().currentCourse);
}

TEST_F(LessonWorkTest, RenamingAKnownChildAsksFirst) {
  auto& ws = open();
  // Learning the name the first time needs no question.
  turn({tutor::SetChildInfo{"Mia", 10}});
  EXPECT_EQ(state().child->name(), "Mia");
  EXPECT_FALSE(state().pendingConfirm);
  // The same again changes nothing and asks nothing.
  turn({tutor::SetChildInfo{"Mia", 10}});
  EXPECT_FALSE(state().pendingConfirm);
  // Another name or age waits for the child.
  for (const auto& [name, age] : {std::pair{"ple", 11.0}, std::pair{"Mia", 11.0}}) {
    turn({tutor::SetChildInfo{name, age}});
    ASSERT_TRUE(state().pendingConfirm) << name;
    EXPECT_EQ(state().child->name(), "Mia");
    workspace::ViewModelBuilder builder;
    EXPECT_EQ(builder.build(ws)["confirm"]["text"],
              std::string("Your helper wants to call you ") + name + ", age 11 — is that right?");
    ws.answerConfirmation(false);
    EXPECT_EQ(state().child->name(), "Mia");
    EXPECT_EQ(stored("child.profile").find("\"age\":10") != std::string::npos, true);
  }
  turn({tutor::SetChildInfo{"Mira", 10}});
  ws.answerConfirmation(true);
  EXPECT_EQ(state().child->name(), "Mira");
}

// A lesson is done when the virtual board sees its goal met after a run, or when the tutor says
// so for a real board: kept with its board, cheered once, and told to the tutor.
TEST_F(LessonWorkTest, ALessonIsDoneOnceItsGoalIsMetAndStaysDone) {
  auto& ws = open();
  ws.openLesson(4);
  ASSERT_EQ(ws.currentLesson().id, "traffic");
  EXPECT_NE(ws.systemPrompt().find("This lesson's goal (lesson id traffic): Red, then green, then "
                                   "yellow, round and round — and never two lights on at once. "
                                   "Status: not reached yet"),
            std::string::npos);
  EXPECT_NE(ws.systemPrompt().find("digitalWrite(yellowPin, HIGH);"), std::string::npos)
      << "the reference sketch, for hints";
  // Not met: nothing happens.
  toolchain->goal = ports::GoalResult{false, "yellow1 was never lit"};
  ws.checkLessonGoal("sketch.elf");
  EXPECT_FALSE(ws.isLessonDone("traffic"));
  // Met: the cheer, once, and the lesson kept as done on this board.
  toolchain->goal = ports::GoalResult{true, "red1, yellow1 and green1 each lit, never two at once"};
  ws.checkLessonGoal("sketch.elf");
  EXPECT_EQ(lastText(), "🎉 You did it! “Traffic light” works — lesson 5 is done! ⭐");
  const std::size_t said = chat().messages().size();
  ws.checkLessonGoal("sketch.elf");
  EXPECT_EQ(toolchain->goalChecks.size(), 2u) << "a done lesson is not checked again";
  EXPECT_EQ(chat().messages().size(), said);
  ASSERT_EQ(stored("progress").find("{\"lesson\":\"traffic\",\"at\":\""), 1u) << stored("progress");
  EXPECT_NE(stored("progress").find("\"board\":\"mega\""), std::string::npos);
  EXPECT_NE(ws.systemPrompt().find("Status: the kid has reached it ✅"), std::string::npos);
  EXPECT_EQ(ws.systemPrompt().find("digitalWrite(yellowPin, HIGH);"), std::string::npos);

  // The child's own circuit is not what the lesson's goal speaks of.
  ws.openLesson(5);
  turn({circuitAction(wirelet::testing::kGoodCircuit)});
  ws.checkLessonGoal("sketch.elf");
  EXPECT_EQ(toolchain->goalChecks.size(), 2u);

  // On a real board the tutor tells; a lesson it does not know is said so.
  turn({tutor::MarkLessonDone{"rgb"}});
  EXPECT_EQ(lastText(), "🎉 You did it! “RGB colour mixer” works — lesson 6 is done! ⭐");
  turn({tutor::MarkLessonDone{"no-such-lesson"}});
  EXPECT_EQ(lastText(), "Hmm, I couldn't find that course.");
  restart();
  EXPECT_TRUE(wsPtr->isLessonDone("traffic") && wsPtr->isLessonDone("rgb"));
  EXPECT_FALSE(wsPtr->isLessonDone("melody"));

  // With family accounts each signed-in child has lessons of their own.
  wsPtr->setProgressOwner("child-2");
  EXPECT_FALSE(wsPtr->isLessonDone("traffic"));
  turn({tutor::MarkLessonDone{"melody"}});
  EXPECT_NE(stored("progress.child-2").find("\"lesson\":\"melody\""), std::string::npos);
  wsPtr->setProgressOwner("");
  EXPECT_TRUE(wsPtr->isLessonDone("traffic"));
  EXPECT_FALSE(wsPtr->isLessonDone("melody"));

  // For a teacher: a table, the titles in the child's language, quoted where they must be.
  wsPtr->switchLanguage(base::Lang::zh);
  const auto rows = wsPtr->progressRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].title, "RGB 调色灯");
  EXPECT_EQ(rows[1].board, "Arduino Mega 2560");
  const std::string csv = workspace::progressCsv(rows);
  EXPECT_TRUE(csv.starts_with("lesson,title,done_at,board\r\ntraffic,红绿灯," + rows[0].at +
                              ",Arduino Mega 2560\r\n"))
      << csv;
  EXPECT_EQ(workspace::progressCsv({{"x", "Hello, \"you\"", "2026-12-17", "b"}}),
            "lesson,title,done_at,board\r\nx,\"Hello, \"\"you\"\"\",2026-12-17,b\r\n");
}

// A copy the package manager keeps never offers itself an update; ⚙ tells a grown-up instead.
TEST_F(LessonWorkTest, APackageManagedInstallNeverUpdatesItself) {
  for (const bool bySystem : {false, true}) {
    updater->bySystem = bySystem;
    flows.checks.clear();
    auto& ws = restart();
    ws.start();
    EXPECT_EQ(flows.checks.size(), bySystem ? 0u : 1u) << bySystem;
    ws.settings().open();
    workspace::ViewModelBuilder builder;
    const Json settings = builder.build(ws)["settings"];
    EXPECT_EQ(settings["canUpdate"], !bySystem);
    if (bySystem) {
      EXPECT_EQ(settings["updateNote"],
                "Wirelet 0.9.0 was installed by this computer's package manager. A grown-up can "
                "update it with the system's software updater.");
    } else {
      EXPECT_TRUE(settings["updateNote"].is_null());
    }
  }
}

}  // namespace
