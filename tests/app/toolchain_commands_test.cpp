// list_ports and run_sketch through the bridge's command table, with the arduino-cli stand-in.
#include <gtest/gtest.h>

#include <deque>

#include "app/commands.h"
#include "base/manual_loop.h"
#include "support/fake_cli.h"

using namespace std::chrono_literals;
using namespace wirelet;
using app::Json;
using wirelet::testing::fakeAnswer;
using wirelet::testing::FakeCli;

namespace {

// Calls toolchain commands through a command table and collects their answers, with child
// processes doing the work off the loop. start() dispatches and returns at once with a Reply whose
// callback fills it in later; await() then runs the loop until that Reply is answered. Each Reply
// counts its answers, so a call answered twice is noticed as well as one never answered.
struct Reply {
  int answers = 0;
  bool ok = false;
  Json value;
};

class ToolchainCommands : public ::testing::Test {
 protected:
  // Starts a call; the reply fills in once the loop runs its answer.
  Reply& start(const std::string& name, const Json& args) {
    // The callback keeps a reference to this element, so it must not move when later calls add
    // more. A deque leaves its elements in place when it grows at the end; a vector could not
    // promise that.
    Reply& reply = replies_.emplace_back();
    table_.dispatch(name, args, app::Answer([&reply](bool ok, Json value) {
                      ++reply.answers;
                      reply.ok = ok;
                      reply.value = std::move(value);
                    }));
    return reply;
  }
  // Runs the loop until `reply` has its answer (or a generous real-time bound passes).
  void await(const Reply& reply) {
    // Up to 600 waits of 100 ms, about a minute in all, and the loop ends as soon as the answer is
    // in.
    for (int i = 0; i < 600 && reply.answers == 0; ++i) {
      loop_.runPending();
      if (reply.answers == 0) loop_.waitForPosted(100ms);
    }
    // One more pass lets a second answer already queued run, so that the count of exactly one can
    // catch it.
    loop_.runPending();
    ASSERT_EQ(reply.answers, 1);
  }

  FakeCli fake_{"toolchain-commands"};
  base::ManualLoop loop_;
  host::SaveGrants grants_;
  // Declared after the loop and the grants because its context is built from them.
  app::CommandTable table_{
      app::CommandContext{loop_,
                          grants_,
                          nullptr,
                          false,
                          {},
                          host::ToolchainSetup{.locate = [] { return FakeCli::program(); },
                                               .folder = fake_.dir() / "wirelet_sketch",
                                               .compileLimit = 10s,
                                               .uploadLimit = 10s}}};
  std::deque<Reply> replies_;
};

}  // namespace

TEST_F(ToolchainCommands, ListPortsAnswersBridgeObjectsInKeyOrder) {
  // The listing exits with status 3 and writes to stderr, and the call still succeeds because its
  // stdout holds a readable list.
  fake_.answer({fakeAnswer({"board", "list", "--format", "json"}, R"({"detected_ports": [
      {"port": {"address": "/dev/ttyUSB0", "protocol": "serial"}},
      {"port": {"address": "/dev/ttyACM0", "protocol": "serial"},
       "matching_boards": [{"name": "Arduino Mega or Mega 2560", "fqbn": "arduino:avr:mega"}]}]})",
                           "ignored on stderr\n", 3)});
  Reply& reply = start("list_ports", Json::object());
  await(reply);
  EXPECT_TRUE(reply.ok);
  // The recognised board comes first although the tool listed it second. A port with no matching
  // board uses its address as the label and has null for the board and fqbn.
  EXPECT_EQ(reply.value.dump(),
            R"([{"address":"/dev/ttyACM0","label":"Arduino Mega or Mega 2560 — /dev/ttyACM0",)"
            R"("board":"Arduino Mega or Mega 2560","fqbn":"arduino:avr:mega"},)"
            R"({"address":"/dev/ttyUSB0","label":"/dev/ttyUSB0","board":null,"fqbn":null}])");
  EXPECT_EQ(fake_.calls(),
            (std::vector<std::vector<std::string>>{{"board", "list", "--format", "json"}}));
}

TEST_F(ToolchainCommands, RunsOffTheLoopAndAnswersEachCallOnce) {
  // The compile is held for 1500 ms, which gives the port listing time to be asked for and
  // answered in between.
  fake_.answer({fakeAnswer({"board", "list"}, "[]"), fakeAnswer({"core", "list"}, "arduino:avr"),
                fakeAnswer({"compile"}, "built\n", "", 0, 1500)});
  Reply& run = start("run_sketch", {{"code", "void setup(){}"},
                                    {"fqbn", "arduino:avr:mega"},
                                    {"core", "arduino:avr"},
                                    {"coreIndexUrl", nullptr},
                                    {"port", nullptr}});
  EXPECT_EQ(run.answers, 0) << "a build must not hold up the caller";
  // While the compile is still going, other calls are served.
  Reply& ports = start("list_ports", Json::object());
  await(ports);
  EXPECT_EQ(ports.value, Json::array());
  // Awaiting the listing runs the same loop that would deliver the build's answer, so a zero here
  // shows the build is still going.
  EXPECT_EQ(run.answers, 0) << "the build cannot have finished before the listing";
  await(run);
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(run.value.get<std::string>().starts_with("▶ Compiling…\nbuilt\n✅ Compiled\n"));

  // A failed build is a rejection with the failure text as a plain string.
  fake_.answer(
      {fakeAnswer({"core", "list"}, "arduino:avr"), fakeAnswer({"compile"}, "", "oops\n", 1)});
  // The index URL and port keys are left out here, while the first run passed them as null; both
  // forms are taken.
  Reply& failed = start("run_sketch", {{"code", "x"}, {"fqbn", "f"}, {"core", "arduino:avr"}});
  await(failed);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "▶ Compiling…\noops\n\n❌ Compile failed — check the line above.");
  for (const Reply& reply : replies_) EXPECT_EQ(reply.answers, 1);
}

// The table is destroyed right after dispatch, while the listing, held for 300 ms, is still under
// way. The loop outlives it, so a late answer would have somewhere to go and would be seen.
TEST_F(ToolchainCommands, AnswerArrivingAfterTheTableIsGoneIsDropped) {
  fake_.answer({fakeAnswer({"board", "list"}, "[]", "", 0, 300)});
  bool answered = false;
  {
    app::CommandTable table{
        app::CommandContext{loop_,
                            grants_,
                            nullptr,
                            false,
                            {},
                            host::ToolchainSetup{.locate = [] { return FakeCli::program(); },
                                                 .folder = fake_.dir() / "unused"}}};
    table.dispatch("list_ports", Json::object(), app::Answer([&](bool, Json) { answered = true; }));
  }
  // Wait (in real time) for longer than the listing takes; nothing may be posted for it.
  EXPECT_FALSE(loop_.waitForPosted(1500ms));
  loop_.runPending();
  EXPECT_FALSE(answered);
}
