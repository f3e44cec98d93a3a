/*
 * Checks what the page is sent: the view model built from a workspace, and the patches a publisher
 * emits as that workspace changes. publish() opens both and records the first full patch; a test
 * then changes the workspace and looks either at the new entries in patches or at vm(), the
 * publisher's current whole. Tests that count or search patches clear the list first, so that only
 * the step under test is in it. The chat and the monitor lines get the closest look, because they
 * travel as differences that the page has to put together itself.
 */
#include "workspace/view_model.h"

#include <gtest/gtest.h>

#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "support/workspace_fixture.h"
#include "workspace/monitor_flow.h"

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
    // Sends the first patch, so patches[0] is the full view model and later entries are
    // differences from it.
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
                            "load", "monitor", "monitorLines", "plot"})
    EXPECT_TRUE(first.contains(slice)) << slice;
  // The chat opens with two messages, which is why later tests expect the first added one at index
  // 2.
  EXPECT_EQ(first["messages"]["from"], 0);
  EXPECT_EQ(first["messages"]["items"].size(), 2u);
  EXPECT_EQ(first["texts"]["run"], "▶ Run");
  EXPECT_EQ(first["title"], "Make the light blink");
  EXPECT_EQ(first["toolbar"]["options"], Json::parse(R"([{"value":"","text":"No port found"}])"));
  EXPECT_EQ(first["toolbar"]["fqbn"], "arduino:avr:mega");
  EXPECT_EQ(first["toolbar"]["board"], "Mega2560");
}

// The page's copy of the chat after a messages patch, applied as the page applies it.
void applyMessages(Json& copy, const Json& tail) {
  // A patch has one of two forms. With "grow", the message at from gets more text; otherwise the
  // copy is cut to its first from messages and the items are put after them. With five messages
  // and from 3, messages 0 to 2 stay and 3 and 4 give way to the items.
  const std::size_t from = tail["from"];
  if (tail.contains("grow")) {
    // Growth is valid for the last message alone. A failed ASSERT leaves just this helper, so the
    // calling test runs on with an unchanged copy.
    ASSERT_EQ(from + 1, copy.size());
    Json& message = copy[from];
    message["text"] = message["text"].get<std::string>() + tail["grow"]["add"].get<std::string>();
    message["apply"] = tail["grow"]["apply"];
    // The key is removed rather than set to false, since the copy is later compared whole with
    // messagesJson().
    if (tail["grow"]["live"] == true) message["live"] = true;
    else message.erase("live");
    return;
  }
  Json next = Json::array();
  for (std::size_t i = 0; i < from; ++i) next.push_back(copy[i]);
  for (const Json& item : tail["items"]) next.push_back(item);
  copy = std::move(next);
}

// A port whose lines the test hands in, as a reading thread would.
struct HandFedPort {
  workspace::SerialOpener opener() {
    // The lambda keeps a pointer to this object, so the port must outlive the monitor that opens
    // it; the test declares it first for that reason.
    return [this](const std::string&, unsigned, workspace::SerialEvents given)
               -> std::expected<std::unique_ptr<workspace::SerialLink>, std::string> {
      // Keeps the callbacks for the test to call. Each opening replaces them, so after a reconnect
      // the lines go to the new link.
      events = std::move(given);
      struct Quiet final : workspace::SerialLink {
        void send(std::string, std::function<void(std::string)>) override {}
      };
      return std::make_unique<Quiet>();
    };
  }
  workspace::SerialEvents events;
};

TEST_F(ViewModelTest, MonitorLinesTravelAsTheNewOnesOrWholeAfterAClear) {
  auto& ws = publish();
  HandFedPort port;
  workspace::SerialMonitorFlow monitor(ws, ports, port.opener());
  ws.attach({&flows, &flows, &flows, nullptr, nullptr, &monitor});
  // The port has to be chosen before the monitor opens, as the status checked below names it.
  ws.edit([](workspace::WorkspaceState& s) { s.port = "/dev/ttyACM0"; });
  monitor.setOpen(true);
  EXPECT_EQ(vm()["monitor"]["status"], "Listening to /dev/ttyACM0 at 9600 baud");
  // Several lines before the batch is due arrive in one patch.
  const auto feed = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) port.events.line("n" + std::to_string(i));
    // First runs what the lines have queued on the loop, then moves the clock by one batch
    // interval so that the batch falls due.
    loop.runPending();
    loop.advance(workspace::SerialMonitorFlow::kBatch);
  };
  const auto linesPatch = [&] {
    // Searches from the newest patch back, since the last one need not carry monitorLines; gives
    // null if none does.
    for (auto it = patches.rbegin(); it != patches.rend(); ++it)
      if (it->contains("monitorLines")) return (*it)["monitorLines"];
    return Json();
  };
  patches.clear();
  feed(0, 3);
  ASSERT_EQ(patches.size(), 1u);
  // With reset false the page appends these lines to its own; with reset true it drops what it had
  // and takes the list as the whole.
  EXPECT_EQ(linesPatch(), Json::parse(R"({"reset":false,"add":["n0","n1","n2"]})"));
  port.events.closed("gone");
  // No clock advance is needed here: the disconnect note goes out without waiting for a batch
  // interval.
  loop.runPending();
  EXPECT_EQ(linesPatch(), Json::parse(R"({"reset":false,"add":[{"note":"board disconnected"}]})"));
  EXPECT_EQ(vm()["monitor"]["state"], "lost");

  // The notes follow the language; the board's lines stay as they were.
  ws.switchLanguage(base::Lang::zh);
  EXPECT_EQ(linesPatch(), Json::parse(R"({"reset":true,"add":["n0","n1","n2",{"note":"板子断开了"}]})"));
  // Back to English, so that the reconnect note below can be matched in that language.
  ws.switchLanguage(base::Lang::en);

  monitor.clear();
  EXPECT_EQ(linesPatch(), Json::parse(R"({"reset":true,"add":[]})"));
  // More than the strip keeps before the next batch: the newest ones only.
  loop.advance(workspace::SerialMonitorFlow::kRetry);
  EXPECT_EQ(linesPatch()["add"], Json::parse(R"([{"note":"board connected again"}])"));
  feed(0, 6000);
  const Json newest = linesPatch();
  // 6000 lines are fed and 5000 kept, so 6000 - 5000 = 1000 are dropped and the first one left is
  // n1000. The reconnect note was older still and is gone too.
  ASSERT_EQ(newest["add"].size(), 5000u);
  EXPECT_EQ(newest["add"][0], "n1000");
  EXPECT_EQ(newest["add"][4999], "n5999");
  // A reloaded page gets the strip's lines whole.
  patches.clear();
  publisher->resend();
  const Json whole = patches.at(0)["monitorLines"];
  EXPECT_EQ(whole["reset"], true);
  ASSERT_EQ(whole["add"].size(), 5000u);
  EXPECT_TRUE(whole["add"][0] == "n1000" && whole["add"][4999] == "n5999");
}

TEST_F(ViewModelTest, TheChatTravelsAsWhatChangedAndStreamingAsItsNewEnd) {
  auto& ws = publish();
  Json copy = Json::array();
  applyMessages(copy, patches[0]["messages"]);
  // Each step: what the workspace does, and whether the patch is a growth of the last message.
  std::uint64_t reply = 0, other = 0;
  // The indexes add up from step to step: 2 opening messages plus 50 questions put the reply at 52
  // and the notice at 53. Once the notice stands behind it, the reply is no longer last, so its
  // growth is sent as items from 52, the notice included. The steps depend on each other and can't
  // be reordered.
  const struct {
    const char* what;
    std::function<void()> step;
    const char* form;  // "grow", "items" or "" (nothing sent)
    std::size_t from;
  } steps[] = {
      {"a question", [&] { for (int i = 0; i < 50; ++i) ws.chat().append(Role::user, "q" + std::to_string(i)); }, "items", 2},
      {"a reply starts", [&] { reply = ws.chat().append(Role::ai, "Hel", true, true); }, "items", 52},
      {"it grows", [&] { ws.chat().extend(reply, "lo there\n```cpp\nint x;\n```"); }, "grow", 52},
      {"it ends; its code is offered", [&] { ws.chat().finish(reply); }, "grow", 52},
      {"finished twice: nothing", [&] { ws.chat().finish(reply); }, "", 0},
      {"a notice after it", [&] { other = ws.chat().append(Role::system, "✅ Found your board."); }, "items", 53},
      {"the reply grows behind the notice", [&] { ws.chat().extend(reply, "!"); }, "items", 52},
      {"replaced by a shorter text", [&] { ws.chat().replace(other, Role::ai, "x", false); }, "items", 53},
      {"replaced, then grown: sent whole once", [&] {
         ws.chat().replace(other, Role::ai, "y", true);
         ws.chat().extend(other, "z");
       }, "items", 53},
      {"a gone message does not grow", [&] { EXPECT_FALSE(ws.chat().extend(999, "?")); }, "", 0},
      {"a language switch adds to the chat", [&] { ws.switchLanguage(base::Lang::zh); }, "items", 54},
      {"a board switch adds to it too", [&] { ws.switchBoard("esp32"); }, "items", 57},
  };
  for (const auto& c : steps) {
    patches.clear();
    c.step();
    std::string form;  // of the first patch of the step
    // One step may send several patches, such as one for each of the 50 questions. Form and index
    // are checked on the first, but all of them are applied to the copy.
    for (const Json& patch : patches) {
      if (!patch.contains("messages")) continue;
      if (form.empty()) {
        form = patch["messages"].contains("grow") ? "grow" : "items";
        EXPECT_EQ(patch["messages"]["from"], c.from) << c.what;
      }
      applyMessages(copy, patch["messages"]);
    }
    EXPECT_EQ(form, c.form) << c.what;
    // Compared after steps that send nothing as well, so a change that failed to travel would show
    // up here.
    EXPECT_EQ(copy, workspace::messagesJson(ws.chat().messages())) << c.what;
  }
}

TEST_F(ViewModelTest, AStreamedPieceCostsItsOwnLengthNotTheReplys) {
  auto& ws = publish();
  const auto reply = ws.chat().append(Role::ai, std::string(64 * 1024, 'a'), true, true);
  patches.clear();
  ws.chat().extend(reply, "bc");
  ASSERT_EQ(patches.size(), 1u);
  // Compared as text to pin the size: about 70 characters for a reply of 65,536. The order of the
  // keys is part of the match.
  EXPECT_EQ(patches[0].dump(), R"({"messages":{"from":2,"grow":{"add":"bc","live":true,"apply":false}}})");
  EXPECT_EQ(vm()["messages"].back()["live"], true);
}

TEST_F(ViewModelTest, AReplacedChatIsSentWholeAndAShorterOneCutsThePagesCopy) {
  auto& ws = publish();
  for (int i = 0; i < 5; ++i) ws.chat().append(Role::user, "q");
  patches.clear();
  // The three chat changes share one edit(), and so reach the page as a single patch. The chat
  // goes from 7 messages to 2; from 0 makes the page drop all its old ones.
  ws.edit([&](auto&) {
    ws.chat().clear();
    ws.chat().append(Role::ai, "a fresh start");
    ws.chat().append(Role::ai, "with two lines");
  });
  ASSERT_EQ(patches.size(), 1u);
  const Json& patch = patches[0];
  EXPECT_EQ(patch["messages"]["from"], 0);
  EXPECT_EQ(patch["messages"]["items"].size(), 2u);
  EXPECT_FALSE(patch.contains("texts"));  // nothing in them changed
  patches.clear();
  ws.switchBoard("esp32");
  EXPECT_EQ(patches.back()["toolbar"]["fqbn"], "esp32:esp32:esp32");
}

TEST_F(ViewModelTest, CodeTravelsOnlyWithANewRevision) {
  auto& ws = publish();
  patches.clear();
  ws.editCode("typed by the child");
  // The editor's own text is not echoed back (the lesson now has work to start over from).
  for (const Json& patch : patches) EXPECT_FALSE(patch.contains("code")) << patch.dump();
  // Code set from outside the editor does have to reach the page, and it brings the code tab to
  // the front.
  ws.applyCode("from the tutor");
  EXPECT_EQ(patches.back()["code"]["text"], "from the tutor");
  EXPECT_EQ(patches.back()["tab"], "code");
}

TEST_F(ViewModelTest, NothingChangedSendsNothing) {
  auto& ws = publish();
  patches.clear();
  // Both calls set what is already in force, so no difference is left to send.
  ws.setTab(workspace::Tab::circuit);
  ws.switchLanguage(base::Lang::en);
  EXPECT_TRUE(patches.empty());
}

TEST_F(ViewModelTest, BarsAndDialogsFollowTheState) {
  auto& ws = publish();
  flows.update.offer = "1.0.0";
  ws.attach({&flows, &flows, &flows});
  ws.edit([](auto& s) {
    s.runState = workspace::RunState::running;
    s.runState = workspace::RunState::running;
    s.elapsed = 31;
    s.pendingConfirm = tutor::Run{};
    s.ports = {{"/dev/ttyACM0", "Arduino Mega — /dev/ttyACM0", "Arduino Mega", "arduino:avr:mega"}};
    s.port = "/dev/ttyACM0";
  });
  EXPECT_EQ(vm()["updateBar"]["text"], "🎉 A new version (v1.0.0) is ready!");
  EXPECT_EQ(vm()["updateBar"]["button"], "Update");
  EXPECT_EQ(vm()["confirm"]["text"], "Your helper wants to flash this to the board — try it?");
  EXPECT_EQ(vm()["confirm"]["kind"], "run");
  EXPECT_EQ(vm()["runBar"], Json::parse(R"({"hint":"Sending it to your board…","elapsed":"31s"})"));
  EXPECT_EQ(vm()["toolbar"]["run"], "⏳ Running…");
  EXPECT_EQ(vm()["toolbar"]["runDisabled"], true);
  EXPECT_EQ(vm()["toolbar"]["options"][0]["value"], "/dev/ttyACM0");
  EXPECT_EQ(vm()["circuitPanel"]["loadDisabled"], true);

  // 14 and 15 sit on either side of the first change of hint, and 45 and 50 share the last one.
  // The 31 seconds checked above fall between them, with a hint of their own.
  const struct {
    int elapsed;
    const char* hint;
  } hints[] = {{0, "Compiling and flashing…"},
               {14, "Compiling and flashing…"},
               {15, "Still working, hang on 🙂"},
               {45, "A bit slow — is the USB cable in and the right port picked?"},
               {50, "A bit slow — is the USB cable in and the right port picked?"}};
  for (const auto& h : hints) {
    ws.edit([&](auto& s) { s.elapsed = h.elapsed; });
    EXPECT_EQ(vm()["runBar"]["hint"], h.hint) << h.elapsed;
  }

  storage->items["child.profile"] = R"({"name":"Mia","age":9})";
  // Written through a separate Stores over the same ports, before load().open(), so that the
  // course is there to be listed.
  workspace::Stores(ports).upsertCourse(
      workspace::makeCourse("c", "Lamp", "esp32", Json::parse(wirelet::testing::kGoodCircuit), "",
                            "t"));
  ws.load().open();
  ws.settings().open();
  EXPECT_EQ(vm()["load"]["courses"], Json::parse(R"([{"id":"c","name":"Lamp"}])"));
  EXPECT_EQ(vm()["load"]["lessons"][0]["active"], true);
  EXPECT_EQ(vm()["load"]["lessons"][3]["stars"], "★★★★");
  EXPECT_EQ(vm()["settings"]["provider"], "anthropic");
  EXPECT_EQ(vm()["settings"]["canUpdate"], true);
  // Measured against aiProviders() rather than a fixed number, so adding a provider doesn't break
  // the test.
  EXPECT_EQ(vm()["settings"]["providers"].size(), workspace::aiProviders().size());
}

TEST_F(ViewModelTest, TheBreadboardIsBuiltFromTheCircuitWithItsSteps) {
  auto& ws = publish();
  const auto& lesson = ws.lessons()[1];
  ws.openLesson(1);
  // Stops the test on a mismatch, since the expected drawings below are made from the lesson's
  // model and not from the workspace's.
  ASSERT_EQ(ws.state().circuit, lesson.circuitModel);
  EXPECT_EQ(drawing(), *curriculum::renderSchematic(lesson.circuitModel->record(), ws.board()));
  EXPECT_EQ(vm()["circuitPanel"]["steps"], nlohmann::ordered_json::array()) << "steps only under the breadboard";
  ws.setView(View::breadboard);
  EXPECT_EQ(drawing(), *curriculum::renderBreadboard(lesson.circuitModel->record(), ws.board()));
  // Planned once and asked for its steps in both languages: the language changes the wording, not
  // the layout.
  const auto plan = curriculum::planBreadboard(lesson.circuitModel->record(), ws.board());
  EXPECT_EQ(vm()["circuitPanel"]["steps"], nlohmann::ordered_json(plan->steps(*lesson.circuitModel, base::Lang::en)));

  // Both drawings and the steps follow the child's language.
  ws.switchLanguage(base::Lang::zh);
  EXPECT_EQ(vm()["circuitPanel"]["steps"], nlohmann::ordered_json(plan->steps(*lesson.circuitModel, base::Lang::zh)));
  ws.setView(View::schematic);
  EXPECT_NE(drawing().find(">电阻 220Ω</text>"), std::string::npos);
}

TEST_F(ViewModelTest, ABrokenStoredCircuitGivesWayToTheLessonsOwn) {
  // A circuit is checked where it enters: a broken override in the store never reaches the panel.
  storage->items["circuit.override.blink"] = wirelet::testing::kBadCircuit;
  auto& ws = publish();
  EXPECT_EQ(ws.state().circuit, ws.currentLesson().circuitModel);
  EXPECT_EQ(drawing(), curriculum::renderSchematic(*ws.currentLesson().circuitModel, ws.board()));
  ws.setView(View::breadboard);
  // For this lesson's circuit the breadboard view shows the empty drawing, though the schematic
  // above is drawn in full; the parts list still comes from the lesson.
  EXPECT_EQ(drawing(), curriculum::emptyCircuitDrawing(ws.board()));
  EXPECT_EQ(vm()["circuitPanel"]["parts"], ws.currentLesson().parts.en);
}

}  // namespace

