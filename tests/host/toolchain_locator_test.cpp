/*
 * Checks how the path of arduino-cli is chosen: a list of places is built from the running
 * executable's path, then the first one that exists is taken. The two steps are tested apart, so
 * the choice runs on scratch folders and does not depend on what the machine has installed. The
 * last test joins the list to the real path of the test process.
 */
#include "host/toolchain_locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

using namespace wirelet::host;
namespace fs = std::filesystem;

namespace {
class Locator : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "homebrew");
    fs::create_directories(root_ / "local");
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "#!/bin/sh\n"; }
  wirelet::testing::ScratchDir root_{"locator"};
};
}  // namespace

TEST_F(Locator, CandidatesStartNextToTheExecutable) {
  const auto withExe = arduinoCliCandidates(root_ / "app" / "wirelet");
  ASSERT_EQ(withExe.size(), 3u);
  EXPECT_EQ(withExe[0], root_ / "app" / "arduino-cli");
  EXPECT_EQ(withExe[1], "/opt/homebrew/bin/arduino-cli");
  EXPECT_EQ(withExe[2], "/usr/local/bin/arduino-cli");
  // Unknown executable, or one without a folder: that candidate is skipped.
  EXPECT_EQ(arduinoCliCandidates(std::nullopt).size(), 2u);
  EXPECT_EQ(arduinoCliCandidates(fs::path("wirelet")).size(), 2u);
}

TEST_F(Locator, TakesTheFirstCandidateThatExistsElseTheBareName) {
  const std::vector<fs::path> candidates{root_ / "app" / "arduino-cli",
                                         root_ / "homebrew" / "arduino-cli",
                                         root_ / "local" / "arduino-cli"};
  // SetUp makes the folders but no files, so no candidate exists yet.
  EXPECT_EQ(firstExistingArduinoCli(candidates), "arduino-cli");

  // Files appear from the last candidate to the first, so each new one must displace the previous
  // answer. The opposite order would not show that earlier candidates win.
  touch(candidates[2]);  // not executable: readable metadata is enough
  EXPECT_EQ(firstExistingArduinoCli(candidates), candidates[2].string());

  touch(candidates[1]);
  EXPECT_EQ(firstExistingArduinoCli(candidates), candidates[1].string());

  touch(candidates[0]);
  EXPECT_EQ(firstExistingArduinoCli(candidates), candidates[0].string());

  // Decided afresh each time: removing the first falls back to the next.
  fs::remove(candidates[0]);
  EXPECT_EQ(firstExistingArduinoCli(candidates), candidates[1].string());
}

TEST_F(Locator, RunningExecutableIsKnown) {
  const auto self = currentExecutable();
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(fs::exists(*self));
  EXPECT_EQ(arduinoCliCandidates(self)[0], self->parent_path() / "arduino-cli");
}
