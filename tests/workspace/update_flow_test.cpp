/*
 * Checks the update path of a workspace, from the check made at start to an install that fails,
 * with a scripted updater in place of a real one. A test opens a workspace for some running
 * version, lets start() or requestUpdateCheck() ask for an update, then gives the reply through
 * scripted->answer(). The effects are read back from the chat, the flow's state and the view
 * model. An install ends when the test calls the callback kept in applies.
 */
#include "workspace/update_flow.h"

#include <gtest/gtest.h>

#include "support/scripted_ports.h"
#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

using namespace wirelet;
using workspace::Role;

namespace {

struct UpdateFlowTest : wirelet::testing::WorkspaceFixture {
  UpdateFlowTest() { ports.setUpdaterAdapter(scripted); }

  workspace::Workspace& openWith(std::string runningVersion) {
    // The old flow was built on the old workspace's changes() and chat(), so it goes first. The
    // new workspace must then exist before the new flow, whose arguments dereference wsPtr.
    flow.reset();
    wsPtr = std::make_unique<workspace::Workspace>(ports, loop);
    flow = std::make_unique<workspace::WorkspaceUpdateFlow>(
        wsPtr->changes(), wsPtr->chat(), [this] { return wsPtr->state().lang; }, ports,
        std::move(runningVersion));
    wsPtr->attach({&flows, &flows, flow.get()});
    return *wsPtr;
  }

  std::shared_ptr<wirelet::testing::ScriptedUpdater> scripted =
      std::make_shared<wirelet::testing::ScriptedUpdater>();
  // Belongs to the derived fixture, so it is destroyed before wsPtr, which the base fixture holds.
  std::unique_ptr<workspace::WorkspaceUpdateFlow> flow;
};

TEST_F(UpdateFlowTest, QuietChecksSayNothingAndAnnouncedChecksReportEveryOutcome) {
  struct Case {
    const char* name;
    std::string running;
    std::expected<std::optional<ports::UpdateOffer>, std::string> found;
    std::vector<std::string> announced;  // the messages an announced check adds
  };
  const std::vector<Case> cases = {
      {"same version", "0.3.2", std::optional<ports::UpdateOffer>{},
       {"🔄 Checking for updates…", "✅ You're on the latest version (0.3.2)."}},
      {"version unknown", "", std::optional<ports::UpdateOffer>{},
       {"🔄 Checking for updates…", "✅ You're on the latest version."}},
      {"missing target", "0.3.2",
       std::unexpected(std::string("the update manifest has no build for linux-x86_64")),
       {"🔄 Checking for updates…",
        "Couldn't check for updates (the update manifest has no build for linux-x86_64)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& ws = openWith(c.running);
    // A copy, not a reference, so it keeps the old messages while the chat grows.
    const auto before = chat().messages();
    ws.start();
    scripted->answer(c.found);
    EXPECT_EQ(chat().messages(), before);
    ws.settings().open();
    ws.requestUpdateCheck();
    EXPECT_FALSE(settings().isOpen());
    scripted->answer(c.found);
    std::vector<std::string> added;
    // Starting at the old size leaves out the messages the workspace opened with, so only those of
    // the announced check are compared.
    for (std::size_t i = before.size(); i < chat().messages().size(); ++i) {
      added.push_back(chat().messages()[i].text);
      EXPECT_EQ(chat().messages()[i].role, Role::system);
    }
    EXPECT_EQ(added, c.announced);
    EXPECT_FALSE(flow->state().offer);
  }
}

TEST_F(UpdateFlowTest, AnOfferShowsTheBarAndAFailedInstallTakesItAway) {
  auto& ws = openWith("0.3.2");
  ws.start();
  const auto before = chat().messages();
  scripted->answer(std::optional(scripted->offer("0.4.0")));
  EXPECT_EQ(chat().messages(), before);
  EXPECT_EQ(flow->state().offer, "0.4.0");
  workspace::ViewModelBuilder builder;
  auto bar = builder.build(ws)["updateBar"];
  EXPECT_EQ(bar["text"], "🎉 A new version (v0.4.0) is ready!");
  EXPECT_EQ(bar["button"], "Update");

  ws.installUpdate();
  ws.installUpdate();  // while updating: nothing more
  // Stops the test here if no install was recorded, because applies[0] is called further down.
  ASSERT_EQ(scripted->applies.size(), 1u);
  bar = builder.build(ws)["updateBar"];
  EXPECT_EQ(bar["button"], "Updating…");
  EXPECT_TRUE(bar["updating"].get<bool>());

  // Ends the install with an error; its text comes back inside the parentheses of the chat
  // message.
  scripted->applies[0](std::unexpected(std::string("the update was signed with another key")));
  EXPECT_FALSE(flow->state().updating);
  EXPECT_FALSE(flow->state().offer);
  EXPECT_FALSE(flow->state().held);
  EXPECT_TRUE(builder.build(ws)["updateBar"].is_null());
  EXPECT_EQ(lastText(),
            "Update failed (the update was signed with another key). You can keep using this "
            "version.");
  EXPECT_EQ(chat().messages().back().role, Role::ai);
  // The held offer is not used again.
  ws.installUpdate();
  EXPECT_EQ(scripted->applies.size(), 1u);
}

TEST_F(UpdateFlowTest, WithoutSelfUpdatesTheSettingsHaveNoUpdateSection) {
  scripted->on = false;
  auto& ws = openWith("0.3.2");
  ws.settings().open();
  EXPECT_FALSE(workspace::ViewModelBuilder().build(ws)["settings"]["canUpdate"].get<bool>());
  // Same workspace, no reopening: canUpdate follows the updater's present answer each time a view
  // model is built.
  scripted->on = true;
  EXPECT_TRUE(workspace::ViewModelBuilder().build(ws)["settings"]["canUpdate"].get<bool>());
}

}  // namespace
