// Real builds for the Mega with Debian's arduino-builder, avr-gcc and avrdude: through the
// arduino-cli stand-in, and built in, as on a machine without arduino-cli.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/run_sketch.h"
#include "support/scratch_dir.h"

using namespace std::chrono_literals;
using wirelet::base::RunRequest;

namespace {

const std::string kBlink = R"(// Blink the built-in LED
void setup() {
  pinMode(LED_BUILTIN, OUTPUT);
}

void loop() {
  digitalWrite(LED_BUILTIN, HIGH);
  delay(500);
  digitalWrite(LED_BUILTIN, LOW);
  delay(500);
}
)";

// The parameter: whether arduino-cli is missing, so run_sketch uses the distribution's tools.
class AvrBuild : public ::testing::TestWithParam<bool> {
 protected:
  // The variable belongs to the whole process and child processes inherit it, so TearDown removes
  // it and later suites do not see a path into this test's folder.
  void SetUp() override { ::setenv("AVR_CLI_BUILD_DIR", (dir_ / "builds").c_str(), 1); }
  void TearDown() override { ::unsetenv("AVR_CLI_BUILD_DIR"); }

  std::expected<std::string, std::string> run(const std::string& code,
                                              std::optional<std::string> port = std::nullopt) {
    // GetParam() is static, so the lambda needs no capture. The compile limit leaves room for a
    // real build, while the upload limit is short because the ports used here have no board that
    // could answer.
    return wirelet::host::run_sketch(
        RunRequest{code, "arduino:avr:mega", "arduino:avr", std::nullopt, std::move(port)},
        {.locate = [] { return std::string(GetParam() ? "/nonexistent/arduino-cli" : AVR_ARDUINO_CLI); },
         .folder = dir_ / "wirelet_sketch",
         .compileLimit = 120s,
         .uploadLimit = 3s});
  }

  wirelet::testing::ScratchDir dir_{"avr-build"};
};

}  // namespace

TEST_P(AvrBuild, BlinkCompilesForTheMega) {
  const auto result = run(kBlink);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->starts_with("▶ Compiling…\n")) << *result;
  EXPECT_NE(result->find("Sketch uses "), std::string::npos) << *result;
  // The text spans the end of the compile and the start of the port note, so it also proves that
  // nothing was logged between them.
  EXPECT_NE(result->find("✅ Compiled\n\nℹ️ No port selected"), std::string::npos) << *result;
}

TEST_P(AvrBuild, SyntaxErrorShowsTheCompilersOwnMessage) {
  std::string broken = kBlink;
  broken.replace(broken.find("delay(500);"), 11, "delay(500)");
  const auto result = run(broken);
  // The streamed value is evaluated only when the assertion fails, which is exactly when the
  // result holds one.
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_TRUE(result.error().starts_with("▶ Compiling…\n")) << result.error();
  EXPECT_NE(result.error().find("wirelet_sketch.ino:9:"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("error: expected"), std::string::npos) << result.error();
  EXPECT_TRUE(result.error().ends_with("\n❌ Compile failed — check the line above."))
      << result.error();
}

TEST_P(AvrBuild, ASketchThatReachesOutsideIsRefusedBeforeCompiling) {
  // Going up from the root stays at the root, so eight steps reach /etc from any folder up to
  // eight levels deep.
  const auto result = run("#include \"../../../../../../../../etc/passwd\"\n" + kBlink);
  ASSERT_FALSE(result.has_value()) << *result;
  // The whole text is compared, so any compiler output after the refusal would fail the test.
  EXPECT_EQ(result.error(),
            "▶ Compiling…\nwirelet_sketch.ino:1: error: #include "
            "\"../../../../../../../../etc/passwd\" reaches outside the sketch: a sketch can only "
            "#include its board's libraries, like #include <Servo.h>\n\n❌ Compile failed — check "
            "the line above.");
  EXPECT_EQ(result.error().find("root:"), std::string::npos);
}

// B holds 4 copies of A, C holds 16, and so on up to G with 4 to the power 6, or 4,096. Two
// declarations in each copy make the 8,192.
TEST_P(AvrBuild, AFloodOfCompilerErrorsIsCutToAReadableLog) {
  // Each macro fourfolds the errors of the one before: 8,192 errors, each with its notes, some
  // 11 MB of output (the compiler is stopped at its output limit).
  const auto result = run(R"(#define A int x = y; int x = y;
#define B A A A A
#define C B B B B
#define D C C C C
#define E D D D D
#define F E E E E
#define G F F F F
void setup() { G }
void loop() {}
)");
  ASSERT_FALSE(result.has_value()) << *result;
  // The bound is 67,584 bytes. On failure the size is printed rather than the log itself.
  EXPECT_LE(result.error().size(), 66u * 1024) << result.error().size();
  EXPECT_NE(result.error().find(" more lines\n"), std::string::npos);
  // The closing advice has to survive the cut, since it is added for the user after the compiler's
  // output.
  EXPECT_TRUE(result.error().ends_with("\n❌ Compile failed — check the line above."));
}

TEST_P(AvrBuild, UploadToABoardThatNeverAnswersIsStopped) {
  // avrdude keeps trying a port with nothing behind it; the upload limit ends it.
  const auto result = run(kBlink, "/dev/wirelet-no-board-here");
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_NE(result.error().find("✅ Compiled\n\n▶ Uploading to /dev/wirelet-no-board-here …\n"),
            std::string::npos)
      << result.error();
  // This ending belongs to the time-out text; the text for an upload that fails by itself ends
  // with advice about the USB cable. The check therefore tells the two outcomes apart.
  EXPECT_TRUE(result.error().ends_with("• Close Arduino IDE / Serial Monitor if they're open."))
      << result.error();
}

TEST_P(AvrBuild, UploadToAPseudoTerminalThatIsNoBoardIsStoppedAndLeavesNoChild) {
  int controller = -1, device = -1;
  char name[256] = {};
  // The pseudo-terminal opens like a serial port but nothing replies on it. Both ends stay open in
  // the test until the run is over, so the device does not vanish during the upload.
  ASSERT_EQ(::openpty(&controller, &device, name, nullptr, nullptr), 0);
  const auto result = run(kBlink, std::string(name));
  ::close(controller);
  ::close(device);
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_TRUE(result.error().ends_with("• Close Arduino IDE / Serial Monitor if they're open."))
      << result.error();
  // Nothing this process started is still running.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state, parent;
    // The stat file begins with pid, name, state and parent pid. Entries of /proc that are not
    // processes have no such line, so the read fails and they are passed over.
    if (stat >> pid >> comm >> state >> parent) {
      // A killed child that was not reaped would still be listed with this process as its parent,
      // so zombies fail the test too.
      EXPECT_NE(parent, std::to_string(::getpid())) << "still running: " << comm;
    }
  }
}

TEST_P(AvrBuild, BuildsAreKeptWithTheirElfForTheNextRun) {
  ASSERT_TRUE(run(kBlink).has_value());
  // The compile has been checked for both parameters by now; the file locations below apply to the
  // built-in tools.
  if (!GetParam()) GTEST_SKIP() << "the stand-in keeps its builds elsewhere";
  const auto build = dir_.path() / "wirelet_sketch-build-mega";
  EXPECT_TRUE(std::filesystem::is_regular_file(build / "wirelet_sketch.ino.hex"));
  EXPECT_TRUE(std::filesystem::is_regular_file(build / "wirelet_sketch.ino.elf"));
}

// Each test above runs twice, with names ending in /ArduinoCli for false and /BuiltIn for true.
INSTANTIATE_TEST_SUITE_P(Tools, AvrBuild, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "BuiltIn" : "ArduinoCli";
                         });
