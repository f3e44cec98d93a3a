// The Run flow over the desktop toolchain adapter and the arduino-cli stand-in: listing, build
// and the tutor's explanation, with real child processes.
#include <gtest/gtest.h>

#include "platform/native_toolchain.h"
#include "support/fake_cli.h"
#include "support/live_flows.h"
#include "support/pump.h"

using namespace std::chrono_literals;
using namespace wirelet;
using wirelet::testing::fakeAnswer;
using wirelet::testing::FakeCli;

namespace {

struct NativeRunFlowTest : wirelet::testing::LiveFlowsFixture {
  NativeRunFlowTest() {
    ports.setToolchainAdapter(std::make_shared<platform::NativeToolchainAdapter>(
        loop, host::ToolchainSetup{.locate = [] { return FakeCli::program(); },
                                   .folder = fake.dir() / "wirelet_sketch",
                                   .compileLimit = 10s,
                                   .uploadLimit = 10s}));
  }
  FakeCli fake{"native-run-flow"};
};

TEST_F(NativeRunFlowTest, RunListsTheBoardBuildsAndTheTutorExplainsTheError) {
  // The compile answer has empty stdout, the error on stderr and exit status 1, which is what
  // makes the run fail after the board and its core were found.
  fake.answer({fakeAnswer({"board", "list", "--format", "json"}, R"({"detected_ports": [
                   {"port": {"address": "/dev/ttyACM0", "protocol": "serial"},
                    "matching_boards": [{"name": "Arduino Mega or Mega 2560",
                                         "fqbn": "arduino:avr:mega"}]}]})"),
               fakeAnswer({"core", "list"}, "arduino:avr 1.8.6"),
               fakeAnswer({"compile"}, "", "wirelet_sketch.ino:2:1: error: expected ';'\n", 1)});
  auto& ws = openLive();
  ws.startRun();
  // The gateway call comes after the failed build, so waiting for it covers the earlier steps too.
  // It must succeed, since gateway->last() is read below.
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return !gateway->calls.empty(); }));
  EXPECT_EQ(state().port, "/dev/ttyACM0");
  EXPECT_TRUE(state().runLog.starts_with("❌ ▶ Compiling…\n")) << state().runLog;
  EXPECT_NE(state().runLog.find("expected ';'"), std::string::npos);
  EXPECT_FALSE(state().running());
  EXPECT_EQ(lastText(), "🔎 Asking your helper what went wrong…");
  EXPECT_NE(gateway->last().request.messages.back().content.find("expected ';'"),
            std::string::npos);
  // The compile was given the board's fqbn and the sketch folder.
  const auto calls = fake.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().at(0), "compile");
  // The fqbn comes from the port listing above.
  EXPECT_EQ(calls.back().at(2), "arduino:avr:mega");
}

}  // namespace
