/*
 * Drives the command table as a page would, with a command name and JSON arguments, and checks the
 * single answer that comes back. The fixture builds the table on a loop pumped by hand, a scripted
 * save dialog, a shared set of save grants and a toolchain whose arduino-cli path does not exist.
 * A path picked through dialog.save is what lets a later save_text_file write there, so tests that
 * save call pick first. One test calls the host's save function directly to check what happens on
 * disk, and the last one reaches the table through a transport.
 */
#include "app/commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "app/transport.h"
#include "base/manual_loop.h"
#include "support/scratch_dir.h"

using namespace wirelet;
using app::Json;
namespace fs = std::filesystem;

namespace {

// Answers inside choosePath itself with whatever next holds, so next must be set before the
// command is called. An empty next plays the user cancelling.
class ScriptedDialog final : public host::SaveDialog {
 public:
  std::optional<std::string> next;
  std::string lastSuggestion;
  void choosePath(const std::string& suggestedName,
                  std::function<void(std::optional<std::string>)> done) override {
    lastSuggestion = suggestedName;
    done(next);
  }
};

struct Reply {
  // Kept apart from ok because a rejection is an answer too: both false means that nothing came
  // back.
  bool answered = false;
  bool ok = false;
  Json value;
};

class Commands : public ::testing::Test {
 protected:
  Reply call(const std::string& name, const Json& args) {
    Reply reply;
    table_.dispatch(name, args, app::Answer([&](bool ok, Json value) {
                      // An answer that arrives a second time while call is still running fails
                      // here instead of quietly replacing the first.
                      EXPECT_FALSE(reply.answered) << "answered twice";
                      reply = {true, ok, std::move(value)};
                    }));
    // Host commands answer from a worker thread through the loop.
    for (int i = 0; i < 100 && !reply.answered; ++i) {
      loop_.runPending();
      // Waits only if this round brought no answer. With 100 rounds of 100 ms each, a command that
      // never answers fails the test after about ten seconds instead of hanging it.
      if (!reply.answered) loop_.waitForPosted(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reply.answered) << name << " got no answer";
    return reply;
  }

  // Lets the page write to `path`, as if the user had picked it in the dialog.
  void pick(const fs::path& path) {
    dialog_.next = path.string();
    // Uses the real command and does not touch grants_, so the grant is made the same way as for a
    // page.
    const Reply r = call("dialog.save", {{"suggestedName", "blink.ino"}});
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.value, path.string());
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, and table_ is made from loop_, grants_, dialog_ and dir_, so it has to stay last.
  base::ManualLoop loop_;
  host::SaveGrants grants_;
  ScriptedDialog dialog_;
  wirelet::testing::ScratchDir dir_{"commands"};
  // No arduino-cli: builds get as far as writing the sketch.
  app::CommandTable table_{app::CommandContext{
      loop_,
      grants_,
      &dialog_,
      false,
      {},
      host::ToolchainSetup{.locate = [] { return std::string("/nonexistent/arduino-cli"); },
                           .folder = dir_ / "tmp" / "wirelet_sketch"}}};
};

}  // namespace

TEST_F(Commands, EachCommandAnswersOrRejectsExactly) {
  const Json good = {{"code", "void setup(){}\nvoid loop(){}"},
                     {"fqbn", "arduino:avr:mega"},
                     {"core", "arduino:avr"}};
  // Changes a copy, so each row starts from the same valid arguments and differs from them in one
  // key.
  auto with = [&](const char* key, Json value) {
    Json args = good;
    args[key] = std::move(value);
    return args;
  };
  auto without = [&](const char* key) {
    Json args = good;
    args.erase(key);
    return args;
  };
  // Unknown keys are ignored. A required argument must be a string, and null is refused, while an
  // optional one may also be null. The two texts holding a NUL are built with an explicit length,
  // 12 + 1 + 1 = 14 and 10 + 1 + 4 = 15; without it the string would end at the NUL and the rows
  // would test ordinary paths.
  const struct {
    const char* name;
    Json args;
    bool ok;
    Json value;
  } cases[] = {
      {"list_ports", Json::object(), true, Json::array()},
      {"list_ports", {{"ignored", 1}}, true, Json::array()},
      {"run_sketch", without("code"), false,
       "invalid args `code` for command `run_sketch`: missing required key code"},
      {"run_sketch", with("code", 5), false,
       "invalid args `code` for command `run_sketch`: expected a string"},
      {"run_sketch", with("code", nullptr), false,
       "invalid args `code` for command `run_sketch`: expected a string"},
      {"run_sketch", without("fqbn"), false,
       "invalid args `fqbn` for command `run_sketch`: missing required key fqbn"},
      {"run_sketch", with("core", Json::array()), false,
       "invalid args `core` for command `run_sketch`: expected a string"},
      // The first bad argument in reading order is the one named.
      {"run_sketch",
       {{"fqbn", 1}},
       false,
       "invalid args `code` for command `run_sketch`: missing required key code"},
      {"run_sketch", with("coreIndexUrl", 3), false,
       "invalid args `coreIndexUrl` for command `run_sketch`: expected a string or null"},
      {"run_sketch", with("port", false), false,
       "invalid args `port` for command `run_sketch`: expected a string or null"},
      {"run_sketch", Json::array(), false,
       "invalid args `code` for command `run_sketch`: missing required key code"},
      // Nothing reaches arduino-cli as an option or cut short at a NUL.
      {"run_sketch", with("fqbn", "--config-file=/tmp/evil.yaml"), false,
       "invalid args `fqbn` for command `run_sketch`: must not start with \"-\""},
      {"run_sketch", with("core", "-v"), false,
       "invalid args `core` for command `run_sketch`: must not start with \"-\""},
      {"run_sketch", with("port", "--help"), false,
       "invalid args `port` for command `run_sketch`: must not start with \"-\""},
      {"run_sketch", with("port", std::string("/dev/ttyUSB0\0x", 14)), false,
       "invalid args `port` for command `run_sketch`: must not contain a NUL character"},
      {"save_text_file", {{"path", std::string("/tmp/a.ino\0.txt", 15)}, {"content", "x"}}, false,
       "invalid args `path` for command `save_text_file`: must not contain a NUL character"},
      {"save_text_file",
       {{"content", "x"}},
       false,
       "invalid args `path` for command `save_text_file`: missing required key path"},
      {"save_text_file",
       {{"path", "/tmp/a.ino"}, {"content", 1}},
       false,
       "invalid args `content` for command `save_text_file`: expected a string"},
      {"dialog.save", Json::object(), false,
       "invalid args `suggestedName` for command `dialog.save`: missing required key "
       "suggestedName"},
      {"ui.ready", {{"host", "reached"}}, true, nullptr},
      {"open_file", {{"path", "/etc/passwd"}}, false, "unknown command `open_file`"},
      {"", Json::object(), false, "unknown command ``"},
  };
  for (const auto& c : cases) {
    const Reply r = call(c.name, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(r.value, c.value) << c.name << " " << c.args.dump();
  }
  // The toolchain's folder is still absent after all the rejected runs, so arguments are checked
  // before anything is written to disk.
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "wirelet_sketch")) << "a rejected run wrote a sketch";
}

TEST_F(Commands, ValidRunWritesTheSketchThenReportsAMissingArduinoCli) {
  // The ESP32 has no built-in tools: without arduino-cli it cannot be built.
  const Json good = {{"code", "void setup(){}\nvoid loop(){}"},
                     {"fqbn", "esp32:esp32:esp32"},
                     {"core", "esp32:esp32"}};
  // Values in extra replace those with the same key and add the rest, leaving good unchanged.
  auto with = [&](Json extra) {
    Json args = good;
    args.update(extra);
    return args;
  };
  for (const Json& args : {good, with({{"port", nullptr}, {"coreIndexUrl", nullptr}}),
                           with({{"port", "/dev/ttyACM0"}, {"coreIndexUrl", "x"}})}) {
    // The three rounds leave out the optional arguments, pass them as null, and give them text.
    // All must get as far as looking for arduino-cli and fail there in the same way.
    const Reply r = call("run_sketch", args);
    EXPECT_FALSE(r.ok) << args.dump();
    EXPECT_EQ(r.value, "arduino-cli not found: No such file or directory") << args.dump();
  }
  // The sketch is on disk although every run failed, so writing it comes before starting the tool.
  // The file carries the name of its folder, as Arduino expects of a sketch.
  EXPECT_EQ(wirelet::testing::readFile(dir_ / "tmp" / "wirelet_sketch" / "wirelet_sketch.ino"),
            "void setup(){}\nvoid loop(){}");
}

TEST_F(Commands, RunRequestKeepsOptionalArgumentsAsNoneOrText) {
  auto request = app::parseRunRequest({{"code", "c"},
                                       {"fqbn", "f"},
                                       {"core", "k"},
                                       {"coreIndexUrl", nullptr},
                                       {"port", "/dev/ttyACM0"}});
  ASSERT_TRUE(request.has_value());
  // A null in the JSON becomes an empty optional, which stays distinct from the empty text checked
  // below.
  EXPECT_EQ(request->coreIndexUrl, std::nullopt);
  EXPECT_EQ(request->port, "/dev/ttyACM0");
  // Required arguments may be empty strings: parsing checks that they are there and are text, not
  // that they say something.
  auto empty = app::parseRunRequest({{"code", ""}, {"fqbn", ""}, {"core", ""}, {"port", ""}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->port, "");  // empty text is kept; the run treats it as "no port"
}

TEST_F(Commands, SaveWritesExactlyTheTextToThePickedPath) {
  const fs::path file = dir_ / "blink.ino";
  pick(file);
  EXPECT_EQ(dialog_.lastSuggestion, "blink.ino");

  // Mixes characters outside ASCII with both kinds of line ending, so any conversion of encoding
  // or newlines on the way to disk would change the bytes.
  const std::string first = "// 闪烁 💡\r\nvoid setup() {}\nvoid loop() {}\n";
  Reply r = call("save_text_file", {{"path", file.string()}, {"content", first}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(wirelet::testing::readFile(file), first) << "bytes, line endings and no BOM";

  // There is no new pick here: one choice in the dialog covers repeated saves to the same path.
  r = call("save_text_file", {{"path", file.string()}, {"content", "short"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(wirelet::testing::readFile(file), "short") << "the second save replaces the first";

  r = call("save_text_file", {{"path", file.string()}, {"content", ""}});
  EXPECT_TRUE(r.ok);
  // file_size throws when the file is missing, so this also shows that saving empty text leaves an
  // empty file and does not remove it.
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Commands, ASaveThatCannotFinishLeavesTheOldFileWhole) {
  const fs::path file = dir_ / "blink.ino";
  const std::string old = "void setup() {}\nvoid loop() {}\n";
  // Calls the host function directly, which needs no grant, since this test is about the file and
  // not about permission to write it.
  ASSERT_TRUE(wirelet::host::save_text_file(file.string(), old));
  ::chmod(file.c_str(), 0640);
  // A child process whose files may not grow past 64 bytes stands in for a full disk.
  const pid_t child = ::fork();
  // The limit is set in the child so that it ends with the child. This branch must leave through
  // _exit, or the child would go on to run the rest of the test program.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Going past the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored the write fails with EFBIG instead, an error the save can report.
    const rlimit small{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 100,000 bytes against a limit of 64 cannot fit. The child gives its verdict as its exit
    // code, because a failed expectation in it would not reach the parent.
    const auto saved = wirelet::host::save_text_file(file.string(), std::string(100'000, 'x'));
    ::_exit(!saved && saved.error() == std::strerror(EFBIG) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code means something only if the child ended by itself, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save reports the failure";
  EXPECT_EQ(wirelet::testing::readFile(file), old);
  // Looks for files that the failed save may have left next to the old one. Folders are allowed.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.path() == file || entry.is_directory()) << "left beside it: " << entry.path();
  // A save that succeeds keeps the file's permissions.
  ASSERT_TRUE(wirelet::host::save_text_file(file.string(), "new"));
  EXPECT_EQ(wirelet::testing::readFile(file), "new");
  // This is the 0640 set above: read and write for the owner, read for the group, nothing for
  // others.
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Commands, SaveReportsTheSystemsErrorAndCreatesNoFolders) {
  const fs::path file = dir_ / "missing" / "blink.ino";
  // The path can be picked although its folder does not exist, so the save gets past the grant
  // check and the error comes from the system.
  pick(file);
  const Reply r = call("save_text_file", {{"path", file.string()}, {"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Commands, SaveRefusesPathsTheUserDidNotPick) {
  const fs::path picked = dir_ / "picked.ino";
  pick(picked);
  // The last two spell the picked file in another way. Joining paths does not simplify "." or
  // "..", and a grant covers the path exactly as the dialog gave it, so both are refused.
  for (const fs::path& other :
       {dir_ / "other.ino", dir_ / "." / "picked.ino", dir_ / "tmp" / ".." / "picked.ino"}) {
    const Reply r = call("save_text_file", {{"path", other.string()}, {"content", "x"}});
    EXPECT_FALSE(r.ok) << other;
    EXPECT_EQ(r.value, "save refused: this path was not chosen in the save dialog");
  }
  EXPECT_FALSE(fs::exists(dir_ / "other.ino"));
  // The picked file itself must not appear either, which it could if one of the other spellings
  // had been written.
  EXPECT_FALSE(fs::exists(picked));
}

TEST_F(Commands, CancelledDialogAnswersNullAndGrantsNothing) {
  dialog_.next = std::nullopt;
  const Reply r = call("dialog.save", {{"suggestedName", "blink.ino"}});
  // Cancelling is a normal outcome: the call succeeds with null and is not rejected.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_FALSE(
      call("save_text_file", {{"path", (dir_ / "blink.ino").string()}, {"content", "x"}}).ok);
}

// Any transport reaches the same table: each call with an id is settled through it once, with
// the answer or the rejection; what is not a call is dropped.
TEST_F(Commands, ATransportsCallsAreSettledThroughItOnce) {
  // Keeps the callback it is given, so the test can play the page by calling receive, and records
  // every settlement in order.
  struct Recording final : app::Transport {
    Receive receive;
    std::vector<std::tuple<std::int64_t, bool, Json>> settled;
    void onMessage(Receive r) override { receive = std::move(r); }
    void sendPatch(const Json&) override {}
    void settle(std::int64_t id, bool ok, const Json& value) override {
      settled.emplace_back(id, ok, value);
    }
  } transport;
  bool tableReady = false;
  // The table is asked for again with each message and not once at the start, which is why setting
  // tableReady later takes effect.
  app::serveBridge(transport, [&] { return tableReady ? &table_ : nullptr; });
  ASSERT_TRUE(transport.receive);
  transport.receive(R"({"id":1,"cmd":"dialog.save","args":{"suggestedName":"a.ino"}})");
  EXPECT_TRUE(transport.settled.empty()) << "no table yet: nothing to answer with";
  tableReady = true;
  dialog_.next = std::nullopt;
  // The scripted dialog answers at once, so this call is settled before receive returns and the
  // loop need not be pumped.
  transport.receive(R"({"id":2,"cmd":"dialog.save","args":{"suggestedName":"a.ino"}})");
  transport.receive(R"({"id":3,"cmd":"no.such.thing"})");
  transport.receive(R"({"cmd":"dialog.save"})");
  transport.receive("not json");
  // Only ids 2 and 3 are here. The call with id 1 was dropped and not kept until the table was
  // ready, and the message without an id and the one that is not JSON left no trace.
  ASSERT_EQ(transport.settled.size(), 2u);
  EXPECT_EQ(transport.settled[0], std::make_tuple(std::int64_t{2}, true, Json()));
  EXPECT_EQ(std::get<0>(transport.settled[1]), 3);
  EXPECT_FALSE(std::get<1>(transport.settled[1]));
  EXPECT_TRUE(std::get<2>(transport.settled[1]).is_string());
}
