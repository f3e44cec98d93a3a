// Real builds for the Mega: run_sketch through the AVR stand-in (Debian's arduino-builder,
// avr-gcc and avrdude).
#include <gtest/gtest.h>

#include <cstdlib>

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

class AvrBuild : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("AVR_CLI_BUILD_DIR", (dir_ / "builds").c_str(), 1); }
  void TearDown() override { ::unsetenv("AVR_CLI_BUILD_DIR"); }

  std::expected<std::string, std::string> run(const std::string& code,
                                              std::optional<std::string> port = std::nullopt) {
    return wirelet::host::run_sketch(
        RunRequest{code, "arduino:avr:mega", "arduino:avr", std::nullopt, std::move(port)},
        {.locate = [] { return std::string(AVR_ARDUINO_CLI); },
         .folder = dir_ / "wirelet_sketch",
         .compileLimit = 120s,
         .uploadLimit = 3s});
  }

  wirelet::testing::ScratchDir dir_{"avr-build"};
};

}  // namespace

TEST_F(AvrBuild, BlinkCompilesForTheMega) {
  const auto result = run(kBlink);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->starts_with("▶ Compiling…\n")) << *result;
  EXPECT_NE(result->find("Sketch uses "), std::string::npos) << *result;
  EXPECT_NE(result->find("✅ Compiled\n\nℹ️ No port selected"), std::string::npos) << *result;
}

TEST_F(AvrBuild, SyntaxErrorShowsTheCompilersOwnMessage) {
  std::string broken = kBlink;
  broken.replace(broken.find("delay(500);"), 11, "delay(500)");
  const auto result = run(broken);
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_TRUE(result.error().starts_with("▶ Compiling…\n")) << result.error();
  EXPECT_NE(result.error().find("wirelet_sketch.ino:9:"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("error: expected"), std::string::npos) << result.error();
  EXPECT_TRUE(result.error().ends_with("\n❌ Compile failed — check the line above."))
      << result.error();
}

TEST_F(AvrBuild, UploadToABoardThatNeverAnswersIsStopped) {
  // avrdude keeps trying a port with nothing behind it; the upload limit ends it.
  const auto result = run(kBlink, "/dev/wirelet-no-board-here");
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_NE(result.error().find("✅ Compiled\n\n▶ Uploading to /dev/wirelet-no-board-here …\n"),
            std::string::npos)
      << result.error();
  EXPECT_TRUE(result.error().ends_with("• Close Arduino IDE / Serial Monitor if they're open."))
      << result.error();
}
