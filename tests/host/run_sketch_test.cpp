// run_sketch against the scenario-driven arduino-cli stand-in.
#include "host/run_sketch.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "support/fake_cli.h"

using namespace std::chrono_literals;
using wirelet::base::RunRequest;
using wirelet::host::run_sketch;
using wirelet::host::ToolchainSetup;
using wirelet::testing::fakeAnswer;
using wirelet::testing::FakeCli;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Calls = std::vector<std::vector<std::string>>;

namespace {

// The expected texts are spelled out here instead of being taken from the program, so a change of
// wording there shows up as a failure. Tests join these pieces into complete logs.
const std::string kCompiling = "▶ Compiling…\n";
const std::string kCompiled = "✅ Compiled\n";
// The leading newline follows the one that ends kCompiled, which gives a blank line between the
// two.
const std::string kNoPort =
    "\nℹ️ No port selected — compiled only, not uploaded.\nPlug in the board, pick a port "
    "below, then ▶ Run to flash it.\n";
const std::string kFlashed = "✅ Flashed to the board 🎉\n";
const std::string kCompileTimedOut =
    "\n⏱️ Compiling took too long and was stopped. Try ▶ Run again.";
const std::string kCompileFailed = "\n❌ Compile failed — check the line above.";
// Used when the upload limit ends the run. An upload that exits with an error gets kUploadFailed
// instead, and the two differ in their last line as well as their first.
const std::string kUploadTimedOut =
    "\n⏱️ Upload got stuck and was stopped (the board didn't answer).\n• Is the board "
    "plugged "
    "in "
    "with the USB cable?\n• Is the right port selected (the ✓ one)?\n• Close Arduino IDE / Serial "
    "Monitor if they're open.";
const std::string kUploadFailed =
    "\n❌ Upload failed.\n• Make sure the right port is selected (the one marked ✓ in the "
    "chat).\n• Close other programs using the board (Arduino IDE / Serial Monitor) — only one can "
    "use the port at a time.\n• Check the USB cable and that the board is plugged in.";
// The core's id is part of the text, so this constant fits requests for kCore alone.
const std::string kFirstTime =
    "⏳ First-time setup: installing board support (arduino:avr)… this can take a while (big "
    "download).\n";

const std::string kCore = "arduino:avr";
const std::string kFqbn = "arduino:avr:mega";
// The .invalid domain is reserved and does not resolve, so a stray download could not reach a real
// server.
const std::string kIndex = "https://example.invalid/package_index.json";
// Contains kCore, which is what marks the core as installed.
const std::string kListing =
    "ID          Installed Latest Name\narduino:avr 1.8.6     1.8.6  Arduino AVR Boards\n";

// Builds the request, the tool setup and the expected calls from the same constants and folder, so
// the command lines under test and those expected cannot drift apart.
class RunSketch : public ::testing::Test {
 protected:
  // The port comes first here because more tests need it, while RunRequest takes the index before
  // the port.
  RunRequest request(std::optional<std::string> port = std::nullopt,
                     std::optional<std::string> index = std::nullopt) const {
    return {"void setup() {}\nvoid loop() {}\n", kFqbn, kCore, std::move(index), std::move(port)};
  }
  ToolchainSetup setup() const {
    return {.locate = [] { return FakeCli::program(); },
            .folder = folder(),
            .compileLimit = 2s,
            .uploadLimit = 2s};
  }
  // The space in "tmp dir" would split the path into two arguments if a command line were ever put
  // together as text.
  fs::path folder() const { return fake_.dir() / "tmp dir" / "wirelet_sketch"; }
  std::string folderArg() const { return folder().string(); }
  // On an AVR board the app's own libraries are handed to the compile.
  std::vector<std::string> compileCall() const {
    // The libraries folder lies beside the sketch folder, not inside it, hence the parent path.
    return {"compile", "--fqbn", kFqbn, "--libraries", (folder().parent_path() / "wirelet_libraries").string(),
            folderArg()};
  }
  std::vector<std::string> uploadCall(const std::string& port) const {
    return {"upload", "-p", port, "--fqbn", kFqbn, folderArg()};
  }

  // Plays arduino-cli: it gives the prepared answers and records the arguments of each call,
  // without the program's own name.
  FakeCli fake_{"run-sketch"};
};

}  // namespace

// Each row runs one complete request and checks three things: success or failure, the exact log,
// and the exact sequence of calls. A step that is missing, added or out of order therefore fails
// even when the log looks right.
TEST_F(RunSketch, FollowsEachPathToItsExactLog) {
  // An answer is chosen by the leading arguments of a call, so {"config"} serves both config init
  // and config add, and {"core"} serves update-index and install.
  const Json installed = fakeAnswer({"core", "list"}, kListing);
  const Json compiles = fakeAnswer({"compile"}, "Sketch uses 1460 bytes.\n", "warning: w\n");
  const Json uploads = fakeAnswer({"upload"}, "avrdude done.\n", "avrdude: 1460 bytes\n");
  const std::vector<std::string> list{"core", "list"};
  const std::vector<std::string> update{"core", "update-index"};
  const std::vector<std::string> install{"core", "install", kCore};
  // Standard output comes before standard error in the log, whatever order the tool wrote them in.
  const std::string compiledLog = kCompiling + "Sketch uses 1460 bytes.\nwarning: w\n" + kCompiled;
  const std::string uploading = "\n▶ Uploading to /dev/ttyACM0 …\n";

  // The setup rows show that installing the core is a best effort: a failed index update or
  // install does not end the run, and the compile decides. An index that is present but empty
  // still triggers the config calls, whereas an absent one skips them; an empty port, in contrast,
  // is treated like no port.
  const struct {
    const char* what;
    std::vector<Json> answers;
    RunRequest request;
    // Selects where the text is expected: in the result's value when true, in its error when
    // false.
    bool ok;
    // In the last row stdout ends with the bytes e2 9c and stderr starts with 85. Joined first,
    // they would form a valid check mark; mended separately, the cut sequence and the stray byte
    // each become one U+FFFD. The ff after the B becomes the third.
    std::string text;
    Calls calls;
  } cases[] = {
      {"no port: compile only",
       {installed, compiles},
       request(),
       true,
       compiledLog + kNoPort,
       {list, compileCall()}},
      {"empty port is no port",
       {installed, compiles},
       request(""),
       true,
       compiledLog + kNoPort,
       {list, compileCall()}},
      {"compile and flash",
       {installed, compiles, uploads},
       request("/dev/ttyACM0"),
       true,
       compiledLog + uploading + "avrdude done.\navrdude: 1460 bytes\n" + kFlashed,
       {list, compileCall(), uploadCall("/dev/ttyACM0")}},
      {"listing's exit status is ignored",
       {fakeAnswer({"core", "list"}, kListing, "Error: something\n", 1), compiles},
       request(),
       true,
       compiledLog + kNoPort,
       {list, compileCall()}},
      {"the core anywhere in the listing counts",
       {fakeAnswer({"core", "list"}, "see also arduino:avrdude-tools\n"), compiles},
       request(),
       true,
       compiledLog + kNoPort,
       {list, compileCall()}},
      {"core missing, with an index: configure, update, install (stderr only), compile",
       {fakeAnswer({"core", "list"}, "No platforms installed.\n"),
        fakeAnswer({"core", "install"}, "Downloading packages...\n", "Installing arduino:avr\n", 1),
        fakeAnswer({"config"}, "Config file written\n"), fakeAnswer({"core", "update-index"}),
        compiles},
       request(std::nullopt, kIndex),
       true,
       kFirstTime + "Installing arduino:avr\n" + compiledLog + kNoPort,
       {list,
        {"config", "init"},
        {"config", "add", "board_manager.additional_urls", kIndex},
        update,
        install,
        compileCall()}},
      {"core missing, an empty index still configures",
       {fakeAnswer({"core", "list"}), compiles, fakeAnswer({"config"}), fakeAnswer({"core"})},
       request(std::nullopt, ""),
       true,
       kFirstTime + compiledLog + kNoPort,
       {list,
        {"config", "init"},
        {"config", "add", "board_manager.additional_urls", ""},
        update,
        install,
        compileCall()}},
      {"core missing, no index: no configuration; failed setup steps do not stop the run",
       {fakeAnswer({"core", "list"}), compiles,
        fakeAnswer({"core", "update-index"}, "", "offline\n", 1),
        fakeAnswer({"core", "install"}, "", "Error: network unreachable\n", 1)},
       request(),
       true,
       kFirstTime + "Error: network unreachable\n" + compiledLog + kNoPort,
       {list, update, install, compileCall()}},
      {"compile fails",
       {installed, fakeAnswer({"compile"}, "", "blink.ino:3:1: error: expected ';'\n", 1)},
       request("/dev/ttyACM0"),
       false,
       kCompiling + "blink.ino:3:1: error: expected ';'\n" + kCompileFailed,
       {list, compileCall()}},
      {"compile over its limit: its output is dropped",
       {installed, fakeAnswer({"compile"}, "partial\n", "", 0, 5000)},
       request("/dev/ttyACM0"),
       false,
       kCompiling + kCompileTimedOut,
       {list, compileCall()}},
      {"upload over its limit: the log up to the upload is kept",
       {installed, compiles, fakeAnswer({"upload"}, "avrdude: stk500v2_getsync\n", "", 0, 5000)},
       request("/dev/ttyACM0"),
       false,
       compiledLog + uploading + kUploadTimedOut,
       {list, compileCall(), uploadCall("/dev/ttyACM0")}},
      {"upload fails",
       {installed, compiles,
        fakeAnswer({"upload"}, "", "avrdude: ser_open(): can't open device\n", 1)},
       request("/dev/ttyACM0"),
       false,
       compiledLog + uploading + "avrdude: ser_open(): can't open device\n" + kUploadFailed,
       {list, compileCall(), uploadCall("/dev/ttyACM0")}},
      {"output that is not UTF-8 is mended, stdout and stderr each on their own",
       {installed,
        {{"args", {"compile"}}, {"stdoutHex", "41e29c"}, {"stderrHex", "8542ff0a"}, {"exit", 0}}},
       request(),
       true,
       kCompiling + "A\uFFFD\uFFFDB\uFFFD\n" + kCompiled + kNoPort,
       {list, compileCall()}},
  };
  for (const auto& c : cases) {
    // Setting answers also starts a new record of calls, so the list compared below belongs to
    // this row alone.
    fake_.answer(c.answers);
    const auto result = run_sketch(c.request, setup());
    EXPECT_EQ(result.has_value(), c.ok) << c.what;
    // The log is the user's text in both outcomes, so one expected string covers success and
    // failure.
    EXPECT_EQ(result ? *result : result.error(), c.text) << c.what;
    EXPECT_EQ(fake_.calls(), c.calls) << c.what;
  }
}

// A sketch that includes a library the board's core lacks: the first compile misses it, the
// library is installed through arduino-cli, and the compile is tried once more.
TEST_F(RunSketch, AMissingLibraryIsInstalledTheFirstTime) {
  // The library's name is taken from the missing header: ESP32Servo.h leads to "lib install
  // ESP32Servo".
  const std::string missing = "sketch.ino:1:10: fatal error: ESP32Servo.h: No such file or directory\n";
  // This file carries the state between calls. While it exists the failing compile answer applies,
  // and the install answer deletes it. The second compile then falls through to the successful
  // answer at the end of the list.
  const fs::path marker = fake_.dir() / "not installed";
  std::ofstream(marker) << "";
  Json failing = fakeAnswer({"compile"}, "", missing, 1);
  failing["ifExists"] = marker.string();
  Json installs = fakeAnswer({"lib", "install", "ESP32Servo"}, "Installed ESP32Servo@1.2.1\n");
  installs["remove"] = marker.string();
  fake_.answer({fakeAnswer({"core", "list"}, "esp32:esp32 3.0.7\n"), failing, installs,
                fakeAnswer({"compile"}, "Sketch uses 1 bytes.\n")});
  RunRequest esp32{"#include <ESP32Servo.h>\nvoid setup() {}\nvoid loop() {}\n", "esp32:esp32:esp32",
                   "esp32:esp32", std::nullopt, std::nullopt};
  const auto log = run_sketch(esp32, setup());
  // From here on the log is compared as a whole, and the install notice stands before the compile
  // heading.
  ASSERT_TRUE(log.has_value()) << log.error();
  // The first try's failure is not shown: the library it missed is what the log tells of.
  EXPECT_EQ(*log, "⏳ First-time setup: installing the ESP32Servo library…\n" +
                      std::string("Installed ESP32Servo@1.2.1\n") + kCompiling + "Sketch uses 1 bytes.\n" + kCompiled + kNoPort)
      << *log;
  const auto calls = fake_.calls();
  // The four calls are the core listing, the failed compile, the library install and the repeated
  // compile.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"lib", "install", "ESP32Servo"}));

  // A library that cannot be had: one try, and the compile's error stands.
  std::ofstream(marker) << "";
  // The install now reports failure, and no successful compile answer is provided.
  installs["exit"] = 1;
  fake_.answer({fakeAnswer({"core", "list"}, "esp32:esp32 3.0.7\n"), failing, installs});
  const auto failed = run_sketch(esp32, setup());
  ASSERT_FALSE(failed.has_value());
  // Listing, compile and install: with the install failed, the compile is not tried again.
  EXPECT_EQ(fake_.calls().size(), 3u);
}

// The request has a port and an index, so it would go on to setup and upload if a missing program
// did not end the run first.
TEST_F(RunSketch, WithoutArduinoCliOnlyTheNotFoundTextRemains) {
  ToolchainSetup missing = setup();
  missing.locate = [] { return std::string("/nonexistent/bin/arduino-cli"); };
  // Without this, a machine that has the distribution's builder installed would compile the sketch
  // with it, and the expected error would not appear.
  missing.avr.builder = "/nonexistent/bin/arduino-builder";  // nor the distribution's AVR tools
  const auto result = run_sketch(request("/dev/ttyACM0", kIndex), missing);
  ASSERT_FALSE(result.has_value());
  // The log gathered so far is not part of this error; the text stands alone.
  EXPECT_EQ(result.error(), "arduino-cli not found: No such file or directory");
  // The sketch was still written before anything was tried.
  EXPECT_EQ(wirelet::testing::readFile(folder() / "wirelet_sketch.ino"), request().code);
}

TEST_F(RunSketch, UploadThatCannotStartKeepsTheLog) {
  // A copy of the program that deletes itself while compiling, so the upload cannot start.
  const fs::path program = fake_.dir() / "arduino-cli";
  fs::copy_file(FakeCli::program(), program);
  Json compile = fakeAnswer({"compile"}, "ok\n");
  // The listing and the compile still run from the copy. It disappears during the compile, so the
  // upload is the first step to find it gone.
  compile["remove"] = program.string();
  fake_.answer({fakeAnswer({"core", "list"}, kListing), compile});
  ToolchainSetup vanishing = setup();
  vanishing.locate = [program] { return program.string(); };
  const auto result = run_sketch(request("/dev/ttyUSB0"), vanishing);
  ASSERT_FALSE(result.has_value());
  // A program that cannot start gets the system's own message, not the advice in kUploadFailed,
  // and everything logged before it is kept.
  EXPECT_EQ(result.error(), kCompiling + "ok\n" + kCompiled + "\n▶ Uploading to /dev/ttyUSB0 …\n" +
                                "\nupload error: No such file or directory");
}

TEST_F(RunSketch, SketchFileIsReplacedWholeEachRun) {
  fake_.answer({fakeAnswer({"core", "list"}, kListing), fakeAnswer({"compile"})});
  RunRequest longer = request();
  // The first sketch is longer and has characters outside ASCII. If the second write did not
  // truncate the file, the rest of this text would remain behind the "x".
  longer.code = "// 第一个 💡\nvoid setup() {}\nvoid loop() { /* a long body */ }\n";
  ASSERT_TRUE(run_sketch(longer, setup()).has_value());
  RunRequest shorter = request();
  shorter.code = "x";
  ASSERT_TRUE(run_sketch(shorter, setup()).has_value());
  EXPECT_EQ(wirelet::testing::readFile(folder() / "wirelet_sketch.ino"), "x");
}

TEST_F(RunSketch, FolderOrFileProblemsStopBeforeArduinoCli) {
  fake_.answer({fakeAnswer({"core", "list"}, kListing), fakeAnswer({"compile"})});

  // The folder's parent is a file, so the folder cannot be made.
  const fs::path blocker = fake_.dir() / "blocker";
  // A path that continues below a regular file cannot be created, even by root, so this works
  // whichever user runs the tests.
  std::ofstream(blocker) << "not a folder";
  ToolchainSetup blocked = setup();
  blocked.folder = blocker / "wirelet_sketch";
  auto result = run_sketch(request(), blocked);
  ASSERT_FALSE(result.has_value());
  // The message means that creating the temporary folder failed; the system's reason follows the
  // colon.
  EXPECT_EQ(result.error(), "创建临时目录失败: Not a directory");

  // The sketch's own name is taken by a folder, so the sketch cannot be written.
  fs::create_directories(folder() / "wirelet_sketch.ino");
  result = run_sketch(request(), setup());
  ASSERT_FALSE(result.has_value());
  // The message means that writing the code failed.
  EXPECT_EQ(result.error(), "写入代码失败: Is a directory");

  // Covers both runs above: answers were ready, yet the program was not called once.
  EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(RunSketch, ValuesReachArduinoCliLiterallyOneArgumentEach) {
  const fs::path marker = fake_.dir() / "ran";
  // Spaces, quotes, a semicolon, both forms of command substitution and a wildcard: a shell would
  // split or expand these, and the touch commands would create the marker.
  const std::string nasty = "a b \"c\" 'd' $(touch " + marker.string() + "); touch " +
                            marker.string() + " `touch " + marker.string() + "` *";
  // The empty core listing makes the core count as missing, so the setup calls run too and the
  // index and core values are tested along with the rest.
  fake_.answer({fakeAnswer({"core", "list"}), fakeAnswer({"config"}), fakeAnswer({"core"}),
                fakeAnswer({"compile"}), fakeAnswer({"upload"})});
  // The different endings show which field an argument came from, so two values that changed
  // places would be noticed.
  RunRequest req{"void setup() {}", nasty + ":fqbn", nasty + ":core", nasty + ":url",
                 nasty + ":port"};
  ASSERT_TRUE(run_sketch(req, setup()).has_value());
  const Calls calls = fake_.calls();
  // In order: core list, config init, config add, core update-index, core install, compile,
  // upload.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"config", "add", "board_manager.additional_urls",
                                                nasty + ":url"}));
  EXPECT_EQ(calls[4], (std::vector<std::string>{"core", "install", nasty + ":core"}));
  // There is no --libraries argument here, unlike in compileCall(), because this request is not
  // for an AVR board.
  EXPECT_EQ(calls[5],
            (std::vector<std::string>{"compile", "--fqbn", nasty + ":fqbn", folderArg()}));
  EXPECT_EQ(calls[6], (std::vector<std::string>{"upload", "-p", nasty + ":port", "--fqbn",
                                                nasty + ":fqbn", folderArg()}));
  EXPECT_FALSE(fs::exists(marker)) << "a value was run by a shell";
}

// Checks the order in which the environment is consulted: the runtime folder, then the cache
// folder, then .cache under the home folder.
TEST(SketchFolder, IsPrivateToTheUser) {
  wirelet::testing::ScratchDir dir("sketch-folder");
  // Keeps an unset variable apart from an empty one, so the restore at the end can bring back
  // either state. The value is copied, because later changes to the environment may invalidate the
  // pointer.
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto saved = std::array{env("XDG_RUNTIME_DIR"), env("XDG_CACHE_HOME"), env("HOME")};
  const auto set = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  // The first row uses a runtime folder that exists, and the sketch folder goes straight into it.
  // In the second that folder is missing, so the cache folder is used, with "wirelet" added in
  // between. In the third both paths are relative and are passed over, which gives the same result
  // as the fourth, where they are unset.
  const struct {
    std::optional<std::string> runtime, cache, home;
    fs::path expected;
  } cases[] = {
      {dir.path().string(), "/c", "/h", dir / "wirelet_sketch"},
      {(dir / "gone").string(), "/c", "/h", "/c/wirelet/wirelet_sketch"},
      {"relative", "also-relative", "/h", "/h/.cache/wirelet/wirelet_sketch"},
      {std::nullopt, std::nullopt, "/h", "/h/.cache/wirelet/wirelet_sketch"},
  };
  for (const auto& c : cases) {
    set("XDG_RUNTIME_DIR", c.runtime);
    set("XDG_CACHE_HOME", c.cache);
    set("HOME", c.home);
    // A failed EXPECT does not leave the function, so the user's own variables are restored below
    // even when a row is wrong.
    EXPECT_EQ(wirelet::host::sketchFolder(), c.expected);
  }
  set("XDG_RUNTIME_DIR", saved[0]);
  set("XDG_CACHE_HOME", saved[1]);
  set("HOME", saved[2]);
}
