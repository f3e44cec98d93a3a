#include "workspace/view_model.h"

#include <gtest/gtest.h>

#include "curriculum/drawings.h"
#include "support/workspace_fixture.h"

using namespace wirelet;
using workspace::Json;
using workspace::Role;
using workspace::View;

namespace {

struct ViewModelTest : wirelet::testing::WorkspaceFixture {
  // Opens the workspace and a publisher that records every patch.
  workspace::Workspace& publish() {
    auto& opened = open();
    publisher = std::make_unique<workspace::ViewPublisher>(
        opened, [this](const Json& patch) { patches.push_back(patch); });
    publisher->publish();
    return opened;
  }
  Json vm() const { return publisher->current(); }
  std::string drawing() const { return vm()["circuitPanel"]["drawing"]; }

  std::unique_ptr<workspace::ViewPublisher> publisher;
  std::vector<Json> patches;
};

TEST_F(ViewModelTest, FirstPatchCarriesEverySlice) {
  publish();
  ASSERT_EQ(patches.size(), 1u);
  const Json& first = patches[0];
  for (const char* slice : {"lang", "texts", "header", "updateBar", "confirm", "runBar", "messages",
                            "thinking", "busy", "running", "quickActions", "input", "tab", "title",
                            "circuitPanel", "code", "copied", "toolbar", "runLog", "settings",
                            "load"})
    EXPECT_TRUE(first.contains(slice)) << slice;
  EXPECT_EQ(first["messages"]["from"], 0);
  EXPECT_EQ(first["messages"]["items"].size(), 2u);
  EXPECT_EQ(first["texts"]["run"], "▶ Run");
  EXPECT_EQ(first["title"], "Make the light blink");
  EXPECT_EQ(first["toolbar"]["options"], Json::parse(R"([{"value":"","text":"No port found"}])"));
  EXPECT_EQ(first["toolbar"]["fqbn"], "arduino:avr:mega");
}

TEST_F(ViewModelTest, StreamedTextPatchesOnlyTheChangedMessage) {
  auto& ws = publish();
  for (int i = 0; i < 50; ++i) ws.appendMessage(Role::user, "question " + std::to_string(i));
  const auto reply = ws.appendMessage(Role::ai, "Hel", true);
  patches.clear();

  ws.replaceMessage(reply, Role::ai, "Hello there", true);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], Json::parse(R"({"messages":{"from":52,"items":[)"
                                    R"({"id":53,"role":"ai","text":"Hello there","md":true,"apply":false}]}})"));

  // A notice that arrived after the reply started rides along in the tail and stays in place.
  ws.appendMessage(Role::system, "✅ Found your board on COM3.");
  patches.clear();
  ws.replaceMessage(reply, Role::ai, "Hello there, Mia", true);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0]["messages"]["from"], 52);
  ASSERT_EQ(patches[0]["messages"]["items"].size(), 2u);
  EXPECT_EQ(patches[0]["messages"]["items"][1]["text"], "✅ Found your board on COM3.");
  EXPECT_EQ(vm()["messages"].size(), 54u);
}

TEST_F(ViewModelTest, AReplacedChatIsSentWholeAndAShorterOneCutsThePagesCopy) {
  auto& ws = publish();
  for (int i = 0; i < 5; ++i) ws.appendMessage(Role::user, "q");
  patches.clear();
  ws.switchLanguage(base::Lang::zh);
  ASSERT_EQ(patches.size(), 1u);
  const Json& patch = patches[0];
  EXPECT_EQ(patch["messages"]["from"], 0);
  EXPECT_EQ(patch["messages"]["items"].size(), 2u);
  EXPECT_EQ(patch["texts"]["run"], "▶ 运行");
  EXPECT_EQ(patch["lang"], "zh");
  EXPECT_FALSE(patch.contains("header"));  // nothing in it changed
}

TEST_F(ViewModelTest, CodeTravelsOnlyWithANewRevision) {
  auto& ws = publish();
  patches.clear();
  ws.editCode("typed by the child");
  EXPECT_TRUE(patches.empty());  // the editor's own text is not echoed back
  ws.applyCode("from the tutor");
  EXPECT_EQ(patches.back()["code"]["text"], "from the tutor");
  EXPECT_EQ(patches.back()["tab"], "code");
}

TEST_F(ViewModelTest, NothingChangedSendsNothing) {
  auto& ws = publish();
  patches.clear();
  ws.setTab(workspace::Tab::circuit);
  ws.switchLanguage(base::Lang::en);
  EXPECT_TRUE(patches.empty());
}

TEST_F(ViewModelTest, BarsAndDialogsFollowTheState) {
  auto& ws = publish();
  ws.update([](auto& s) {
    s.updateOffer = "1.0.0";
    s.runState = workspace::RunState::running;
    s.running = true;
    s.elapsed = 31;
    s.pendingConfirm = tutor::Run{};
    s.ports = {{"/dev/ttyACM0", "Arduino Mega — /dev/ttyACM0", "Arduino Mega", "arduino:avr:mega"}};
    s.port = "/dev/ttyACM0";
  });
  EXPECT_EQ(vm()["updateBar"]["text"], "🎉 A new version (v1.0.0) is ready!");
  EXPECT_EQ(vm()["updateBar"]["button"], "Update");
  EXPECT_EQ(vm()["confirm"]["text"], "Your teacher wants to flash this to the board — try it?");
  EXPECT_EQ(vm()["confirm"]["kind"], "run");
  EXPECT_EQ(vm()["runBar"], Json::parse(R"({"hint":"Sending it to your board…","elapsed":"31s"})"));
  EXPECT_EQ(vm()["toolbar"]["run"], "⏳ Running…");
  EXPECT_EQ(vm()["toolbar"]["runDisabled"], true);
  EXPECT_EQ(vm()["toolbar"]["options"][0]["value"], "/dev/ttyACM0");
  EXPECT_EQ(vm()["circuitPanel"]["loadDisabled"], true);

  const struct {
    int elapsed;
    const char* hint;
  } hints[] = {{0, "Compiling and flashing…"},
               {14, "Compiling and flashing…"},
               {15, "Still working, hang on 🙂"},
               {45, "A bit slow — is the USB cable in and the right port picked?"},
               {50, "A bit slow — is the USB cable in and the right port picked?"}};
  for (const auto& h : hints) {
    ws.update([&](auto& s) { s.elapsed = h.elapsed; });
    EXPECT_EQ(vm()["runBar"]["hint"], h.hint) << h.elapsed;
  }

  storage->items["child.profile"] = R"({"name":"Mia","age":9})";
  workspace::Stores(ports).upsertCourse(
      workspace::makeCourse("c", "Lamp", "esp32", Json::parse(wirelet::testing::kGoodCircuit), "",
                            "t"));
  ws.openLoad();
  ws.openSettings();
  EXPECT_EQ(vm()["load"]["courses"], Json::parse(R"([{"id":"c","name":"Lamp"}])"));
  EXPECT_EQ(vm()["load"]["lessons"][0]["active"], true);
  EXPECT_EQ(vm()["load"]["lessons"][3]["stars"], "★★★★");
  EXPECT_EQ(vm()["settings"]["provider"], "anthropic");
  EXPECT_EQ(vm()["settings"]["canUpdate"], true);
  EXPECT_EQ(vm()["settings"]["providers"].size(), workspace::aiProviders().size());
}

TEST_F(ViewModelTest, TheLessonsOwnModelKeepsItsHandLaidBreadboard) {
  auto& ws = publish();
  const auto& lesson = ws.lessons()[1];
  ws.openLesson(1);
  ASSERT_EQ(ws.state().circuit, lesson.circuitModel);
  EXPECT_EQ(drawing(), *curriculum::renderSchematic(*lesson.circuitModel, ws.board()));
  ws.setView(View::breadboard);
  EXPECT_EQ(drawing(), lesson.circuit);

  // A course holding an equal copy of the same circuit gets the generated picture.
  workspace::Stores(ports).upsertCourse(
      workspace::makeCourse("copy", "Copy", "mega", *lesson.circuitModel, "", "t"));
  pickFromLoadDialog("copy");
  ws.setView(View::breadboard);
  EXPECT_EQ(drawing(), *curriculum::renderBreadboard(*lesson.circuitModel, ws.board()));
  EXPECT_NE(drawing(), lesson.circuit);
  EXPECT_TRUE(vm()["circuitPanel"]["parts"].is_null());
  EXPECT_EQ(vm()["title"], "Copy");
}

TEST_F(ViewModelTest, ACircuitTheRenderersRefuseShowsTheHandLaidDrawing) {
  // A stored override is read without validation, so a broken one can reach the panel.
  storage->items["circuit.override.blink"] = wirelet::testing::kBadCircuit;
  auto& ws = publish();
  const std::string fixed = ws.currentLesson().circuit;
  EXPECT_EQ(drawing(), fixed);
  ws.setView(View::breadboard);
  EXPECT_EQ(drawing(), fixed);
  EXPECT_EQ(vm()["circuitPanel"]["parts"], ws.currentLesson().parts.en);
}

}  // namespace

namespace {

TEST(MessageTail, KeepsTheCommonHeadAndSendsTheRest) {
  using workspace::ChatMessage;
  const ChatMessage a{1, Role::ai, "a", false}, b{2, Role::user, "b", false},
      b2{2, Role::user, "b!", false}, n{3, Role::system, "c", false}, d{9, Role::ai, "d", true};
  struct Case {
    std::vector<ChatMessage> before, after;
    std::optional<std::size_t> from;
    std::size_t items;
  };
  const Case cases[] = {
      {{a, b}, {a, b}, std::nullopt, 0},
      {{}, {}, std::nullopt, 0},
      {{a, b}, {a, b, n}, 2, 1},
      {{a, b, n}, {a, b2, n}, 1, 2},
      {{a, b, n}, {a}, 1, 0},
      {{a, b, n}, {d}, 0, 1},
      {{}, {a, b}, 0, 2},
  };
  for (const Case& c : cases) {
    const auto tail = workspace::messageTail(c.before, c.after);
    ASSERT_EQ(tail.has_value(), c.from.has_value());
    if (!tail) continue;
    EXPECT_EQ((*tail)["from"], *c.from);
    EXPECT_EQ((*tail)["items"].size(), c.items);
  }
}

}  // namespace
