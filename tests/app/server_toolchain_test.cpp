// The server's builds: taking turns on the cores, a board's core compiled by one build alone,
// and a sketch built once for every child who runs the same code.
#include "app/server_toolchain.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.h"

namespace {

using namespace wirelet::app;
namespace ports = wirelet::ports;
using wirelet::testing::ScratchDir;
using wirelet::testing::readFile;
using ports::SimulationBuild;

// An inner toolchain whose builds finish when the test says so.
struct HeldBuilds final : ports::ToolchainPort {
  struct Held {
    ports::RunRequest request;
    ports::Done<SimulationBuild> done;
  };
  bool available() const override { return true; }
  void listPorts(ports::Done<std::vector<ports::PortInfo>>) override {}
  void run(ports::RunRequest, ports::Done<std::string>) override {}
  void compileForSimulation(ports::RunRequest request, ports::Done<SimulationBuild> done) override {
    held.push_back({std::move(request), std::move(done)});
  }
  // Finishes the oldest held build: a program file at `elf` naming `folder` in its log, or a failure.
  void finish(const std::filesystem::path& elf, const std::string& folder, bool ok = true) {
    Held build = std::move(held.front());
    held.erase(held.begin());
    if (!ok) return build.done(std::unexpected(folder + "sketch.ino:1: error"));
    std::filesystem::create_directories(elf.parent_path());
    std::ofstream(elf) << build.request.code;
    build.done(SimulationBuild{elf.string(), "compiled in " + folder + "sketch"});
  }
  std::vector<Held> held;
};

TEST(BuildQueue, ABoardsFirstBuildRunsAloneThenTheRestShareTheCores) {
  auto queue = std::make_shared<BuildQueue>(2);
  std::vector<std::string> started;
  std::map<std::string, std::function<void(bool)>> running;
  const auto job = [&](const std::string& name) {
    return [&, name](std::function<void(bool)> finished) {
      started.push_back(name);
      running[name] = std::move(finished);
    };
  };
  queue->add(job("mega 1"), "arduino:avr:mega");
  queue->add(job("mega 2"), "arduino:avr:mega");
  queue->add(job("uno 1"), "arduino:avr:uno");  // another board's core: builds beside it
  queue->add(job("mega 3"), "arduino:avr:mega");
  EXPECT_EQ(started, (std::vector<std::string>{"mega 1", "uno 1"}));

  running["mega 1"](false);  // failed before its core was made: the next one builds it
  EXPECT_EQ(started, (std::vector<std::string>{"mega 1", "uno 1", "mega 2"}));
  running["mega 2"](true);  // the core is cached: mega 3 may start
  EXPECT_EQ(started.back(), "mega 3");
  running["uno 1"](true);
  running["mega 3"](true);
  queue->add(job("mega 4"), "arduino:avr:mega");
  queue->add(job("mega 5"), "arduino:avr:mega");
  EXPECT_EQ(started.size(), 6u);  // both at once: the core is there

  // A build waiting goes ahead of the lesson checks waiting before it, and checks leave a core
  // for builds: one at a time on two.
  queue->add(job("check 1"));
  queue->add(job("check 2"));
  queue->add(job("uno 2"), "arduino:avr:uno");
  running["mega 4"](true);
  EXPECT_EQ(started.back(), "uno 2");
  running["mega 5"](true);
  EXPECT_EQ(started.back(), "check 1");
  running["uno 2"](true);
  EXPECT_EQ(started.back(), "check 1");  // check 2 waits: the other core is kept for builds
  queue->add(job("uno 3"), "arduino:avr:uno");
  EXPECT_EQ(started.back(), "uno 3");
  running["check 1"](false);
  EXPECT_EQ(started.back(), "check 2");
}

struct SketchBuildsTest : ::testing::Test {
  ScratchDir data{"sketch-builds"};
  std::shared_ptr<HeldBuilds> inner = std::make_shared<HeldBuilds>();
  std::shared_ptr<SketchBuilds> builds =
      std::make_shared<SketchBuilds>(data / "builds", std::make_shared<BuildQueue>(2), 2);
  ServerToolchain mia{inner, builds, data / "children" / "1"};
  ServerToolchain leo{inner, builds, data / "children" / "12"};
  std::string miaFolder = (data / "children" / "1" / "").string();
  std::string leoFolder = (data / "children" / "12" / "").string();

  static ports::RunRequest blink(std::string code = "// blink") { return {std::move(code), "arduino:avr:mega", "", {}, {}}; }
};

TEST_F(SketchBuildsTest, TheSameCodeIsBuiltOnceForEveryChildWhoRunsIt) {
  std::vector<std::expected<SimulationBuild, std::string>> got;
  const auto keep = [&](auto result) { got.push_back(std::move(result)); };
  mia.compileForSimulation(blink(), keep);
  leo.compileForSimulation(blink(), keep);  // waits for Mia's build
  ASSERT_EQ(inner->held.size(), 1u);
  inner->finish(data / "children" / "1" / "sketch.elf", miaFolder);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0] && got[1]);
  // A copy of its own, which Mia's next build does not overwrite; each log names its reader's folder.
  EXPECT_EQ(got[0]->elf, got[1]->elf);
  EXPECT_NE(got[0]->elf, (data / "children" / "1" / "sketch.elf").string());
  EXPECT_EQ(readFile(got[0]->elf), "// blink");
  EXPECT_EQ(got[0]->log, "compiled in " + miaFolder + "sketch");
  EXPECT_EQ(got[1]->log, "compiled in " + leoFolder + "sketch");

  leo.compileForSimulation(blink(), keep);  // built already: answered at once
  EXPECT_TRUE(inner->held.empty());
  EXPECT_EQ(got.size(), 3u);
  leo.compileForSimulation(blink("// Leo's own"), keep);  // other code is built
  EXPECT_EQ(inner->held.size(), 1u);
}

TEST_F(SketchBuildsTest, AFailedBuildIsNotKeptAndTheOldestProgramsMakeRoom) {
  std::vector<std::expected<SimulationBuild, std::string>> got;
  const auto keep = [&](auto result) { got.push_back(std::move(result)); };
  mia.compileForSimulation(blink(), keep);
  leo.compileForSimulation(blink(), keep);
  inner->finish({}, miaFolder, false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].error(), leoFolder + "sketch.ino:1: error");
  leo.compileForSimulation(blink(), keep);  // tried again
  ASSERT_EQ(inner->held.size(), 1u);
  inner->finish(data / "a.elf", leoFolder);

  // Room for two: a third program pushes the oldest out, and its file goes with it.
  const std::string first = got.back()->elf;
  for (const char* code : {"// two", "// three"}) {
    mia.compileForSimulation(blink(code), keep);
    inner->finish(data / "a.elf", miaFolder);
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  mia.compileForSimulation(blink(), keep);
  EXPECT_EQ(inner->held.size(), 1u);
}

}  // namespace
