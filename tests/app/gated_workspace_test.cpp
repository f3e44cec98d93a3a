/*
 * Follows the sign-in gate and the workspace behind it through a whole session. Intents go to the
 * gate as a page would send them, a scripted backend answers, and when a child is signed in
 * GatedWorkspace calls the factory for a workspace, which it drops again when the session ends.
 * What would go to the page is collected in patches. The fixture's loop and clock are moved by
 * hand, while storage is a real SQLite file in a scratch folder, so a test can search what was
 * written to disk.
 */
#include "app/gated_workspace.h"

#include <gtest/gtest.h>

#include "app/intents.h"
#include "platform/sqlite_storage.h"
#include "support/accounts_fixture.h"
#include "support/scratch_dir.h"
#include "support/workspace_fixture.h"

using namespace wirelet;
using namespace std::chrono_literals;
using accounts::GateScreen;
using wirelet::testing::AccountsFixture;
using Json = nlohmann::ordered_json;

namespace {

// A real workspace with recording flows, counted as it comes and goes.
struct CountedWorkspace final : app::LiveWorkspace {
  CountedWorkspace(ports::PortRegistry& registry, base::EventLoop& loop, int& alive)
      : ws(registry, loop), alive_(alive) {
    // One recording object fills all three flow roles.
    ws.attach({&flows, &flows, &flows});
    ++alive_;
  }
  ~CountedWorkspace() override { --alive_; }
  workspace::Workspace& workspace() override { return ws; }
  void resend() override { ++resent; }

  // Declared before ws so that it is destroyed after it: the workspace is attached to these flows
  // and must not outlive them.
  wirelet::testing::RecordingFlows flows;
  workspace::Workspace ws;
  int resent = 0;
  // Refers to the fixture's counter, which outlives every workspace because gated, their owner, is
  // declared after it.
  int& alive_;
};

struct GatedTest : ::testing::Test {
  // The adapters are registered after all members, gate and gated included, have been built. That
  // is early enough because each test calls start itself.
  GatedTest() {
    f.registry.setStorageAdapter(platform::SqliteStorage::open(dir / "wirelet.db"));
    f.registry.setCredentialStore(f.credentials);
    f.registry.setToolchainAdapter(std::make_shared<wirelet::testing::SwitchableToolchain>());
    f.registry.setUpdaterAdapter(std::make_shared<wirelet::testing::SwitchableUpdater>());
    f.backend.addParent("dad@x", "pw1234");
    f.backend.addFamily("dad@x", "Brenwicks", "BREN23", {{"Ada", "111111"}});
  }

  void intent(std::string_view name, const Json& args = Json::object()) {
    const auto done = app::dispatchGateIntent(gate, name, args);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  void kidSignsIn() {
    // The form must be on screen first, since text sent to a form that is not shown is ignored.
    ASSERT_TRUE(
        wirelet::testing::pumpUntil(f.loop, [&] { return gate.screen() == GateScreen::signIn; }));
    // The family code was registered in capitals and is typed in small letters, so sign-in must
    // accept either.
    intent("auth.input", {{"form", "kid"}, {"field", "code"}, {"text", "bren23"}});
    intent("auth.input", {{"form", "kid"}, {"field", "name"}, {"text", "Ada"}});
    intent("auth.input", {{"form", "kid"}, {"field", "pin"}, {"text", "111111"}});
    intent("auth.submit", {{"form", "kid"}});
    ASSERT_TRUE(wirelet::testing::pumpUntil(f.loop, [&] { return gated.workspace() != nullptr; }));
  }

  wirelet::testing::ScratchDir dir{"gated"};
  AccountsFixture f;
  accounts::SignInGate gate{*f.accounts, base::Lang::en};
  int alive = 0;
  int made = 0;
  // Does not own the workspace, and is valid only until gated drops it.
  CountedWorkspace* last = nullptr;
  std::vector<Json> patches;
  // Stays the last member: its callbacks use made, alive, last and patches, so it must be
  // destroyed before them.
  app::GatedWorkspace gated{gate,
                            [this]() -> std::unique_ptr<app::LiveWorkspace> {
                              ++made;
                              auto live =
                                  std::make_unique<CountedWorkspace>(f.registry, f.loop, alive);
                              last = live.get();
                              return live;
                            },
                            [this](const Json& patch) { patches.push_back(patch); }};
};

TEST_F(GatedTest, TheWorkspaceExistsOnlyWhileAChildIsSignedIn) {
  gated.start();
  // Checked before the loop has run, so the first patch is sent by start itself.
  EXPECT_EQ(patches.back()["gate"]["screen"], "loading");
  EXPECT_EQ(gated.workspace(), nullptr);
  kidSignsIn();
  EXPECT_EQ(patches.back(), (Json{{"gate", {{"screen", "workspace"}}}}));
  EXPECT_EQ(made, 1);
  // Kept to compare addresses after the renewal. It must not be used once the session has ended.
  workspace::Workspace& first = *gated.workspace();
  first.setInput("my robot");
  // The lessons done are the signed-in child's own.
  first.lessonDone(0);
  EXPECT_TRUE(first.isLessonDone("blink"));
  first.switchLanguage(base::Lang::zh);  // written to the local store

  // Renewing the token keeps the same workspace. Waited for until the client holds the new
  // token: the next renewal is timed from its answer, not from the request.
  ASSERT_TRUE(f.client->session().has_value());
  // A copy, because the renewal replaces the session that holds this text.
  const std::string before = f.client->session()->accessToken;
  f.advance(3550s);
  ASSERT_TRUE(wirelet::testing::pumpUntil(f.loop, [&] {
    return f.client->session() && f.client->session()->accessToken != before;
  }));
  // Runs whatever is still queued before counting, so a second renewal request would show up.
  f.loop.runPending();
  EXPECT_EQ(f.requestsTo("/auth/v1/token"), 1u);
  EXPECT_EQ(gated.workspace(), &first);
  EXPECT_EQ(made, 1);

  // The session's tokens live in the credential store, never in the local database.
  const auto& session = f.client->session();
  ASSERT_TRUE(session.has_value());
  EXPECT_NE(f.credentials->secrets.at("family-account-session").find(session->refreshToken),
            std::string::npos);
  ASSERT_TRUE(f.registry.getStorage().flush());  // what the store still holds reaches the file
  std::string stored;
  // SQLite may keep recent writes in the "-wal" file until they are moved into the database, so
  // both files are searched.
  for (const char* file : {"wirelet.db", "wirelet.db-wal"})
    stored += wirelet::testing::readFile(dir / file);
  // Shows that the search sees real content; without it the checks for absent tokens would also
  // pass on empty files.
  EXPECT_NE(stored.find("langzh"), std::string::npos);  // the store was written meanwhile
  EXPECT_EQ(stored.find(session->accessToken), std::string::npos);
  EXPECT_EQ(stored.find(session->refreshToken), std::string::npos);
  EXPECT_EQ(stored.find("refresh-"), std::string::npos);
  ASSERT_TRUE(gate.session().has_value());
  // Progress is stored under the child's own user id, which keeps children on the same computer
  // apart.
  EXPECT_NE(stored.find("progress." + gate.session()->userId), std::string::npos);

  // The session ends: the workspace goes with all it held in memory; a new sign-in starts afresh.
  f.backend.script("/auth/v1/token", {400, R"({"error":"invalid_grant"})"});
  f.advanceToRenewal();
  ASSERT_TRUE(wirelet::testing::pumpUntil(f.loop, [&] { return gated.workspace() == nullptr; }));
  // The workspace is really destroyed, not just hidden from workspace().
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(patches.back()["gate"]["screen"], "signin");
  kidSignsIn();
  EXPECT_EQ(made, 2);
  // Text being typed lives only in memory and is gone, whereas the language below was stored and
  // comes back.
  EXPECT_EQ(gated.workspace()->state().input, "");
  EXPECT_EQ(gated.workspace()->state().lang, base::Lang::zh);  // what was stored stays
}

TEST_F(GatedTest, APageThatLoadsGetsTheGateAndTheWorkspaceWhole) {
  gated.start();
  kidSignsIn();
  // Forgets the patches from signing in, so that only those sent by resend are counted.
  patches.clear();
  gated.resend();
  // The gate's state goes out as one patch, and the workspace is asked once to send its own.
  EXPECT_EQ(patches, (std::vector<Json>{{{"gate", {{"screen", "workspace"}}}}}));
  EXPECT_EQ(last->resent, 1);
}

TEST_F(GatedTest, MalformedGateIntentsAreRefusedAndChangeNothing) {
  gated.start();
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(f.loop, [&] { return gate.screen() == GateScreen::signIn; }));
  const Json before = gate.viewModel();
  const struct {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"auth.tab",
       {{"tab", "teacher"}},
       "invalid args `tab` for command `auth.tab`: expected one of kid, parent"},
      {"auth.tab", Json::object(),
       "invalid args `tab` for command `auth.tab`: missing required key tab"},
      {"auth.input",
       {{"form", "kid"}, {"field", "email"}, {"text", "x"}},
       "invalid args `field` for command `auth.input`: no such field in form kid"},
      {"auth.input",
       {{"form", "kid"}, {"field", "code"}, {"text", 7}},
       "invalid args `text` for command `auth.input`: expected a string"},
      {"auth.submit",
       {{"form", "school"}},
       "invalid args `form` for command `auth.submit`: expected one of kid, parent, family, add"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the dispatcher directly, because the intent helper fails the test when an intent is
    // refused.
    const auto done = app::dispatchGateIntent(gate, c.name, c.args);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.error);
  }
  EXPECT_EQ(gate.viewModel(), before);
  // Typing into a form that is not on screen changes nothing.
  intent("auth.input", {{"form", "add"}, {"field", "name"}, {"text", "Bo"}});
  // Unlike the rows above, this intent is well formed and accepted, as the helper asserts; it just
  // has no effect.
  EXPECT_EQ(gate.viewModel(), before);
}

}  // namespace
