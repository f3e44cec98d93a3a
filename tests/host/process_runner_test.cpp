#include "host/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace wirelet::host;

namespace {
Command sh(const std::string& script) {
  return {"/bin/sh", {"-c", script}};
}

// Running or sleeping; a zombie waiting for its parent to reap it has already been killed.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}
}  // namespace

TEST(ProcessRunner, CollectsStatusAndBothStreamsOfAFinishedChild) {
  const struct {
    Command command;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {{"true", {}}, 0, "", ""},
      {sh("printf 'out\\n'; printf 'err\\n' >&2; exit 3"), 3, "out\n", "err\n"},
      {sh("printf '\\377\\376 raw'"), 0, "\xFF\xFE raw", ""},  // bytes stay unchanged
      // Each argument reaches the program as it is: no shell in between.
      {{"/usr/bin/printf", {"%s|", "a b", "*", "$HOME", "'q'"}}, 0, "a b|*|$HOME|'q'|", ""},
  };
  for (const auto& c : cases) {
    for (bool limited : {true, false}) {
      const auto r = limited ? output_with_timeout(c.command, 10s) : runPlain(c.command);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->exitCode, c.exitCode);
      EXPECT_EQ(r->success(), c.exitCode == 0);
      EXPECT_EQ(r->out, c.out);
      EXPECT_EQ(r->err, c.err);
    }
  }
}

TEST(ProcessRunner, AChildKilledByASignalIsNotASuccess) {
  const auto r = output_with_timeout(sh("kill -9 $$"), 10s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_FALSE(r->success());
}

TEST(ProcessRunner, AChattyChildNeverStallsOnFullPipes) {
  // 1 MiB on each stream, far beyond what a pipe buffers, written at the same time.
  const auto r = output_with_timeout(sh("head -c 1048576 /dev/zero | tr '\\0' o & head -c 1048576 "
                                        "/dev/zero | tr '\\0' e >&2; wait"),
                                     20s);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->out, std::string(1048576, 'o'));
  EXPECT_EQ(r->err, std::string(1048576, 'e'));
}

TEST(ProcessRunner, KillsAChildPastItsLimitWithEverythingItStarted) {
  const auto pidFile =
      std::filesystem::temp_directory_path() / ("wirelet-grandchild-" + std::to_string(::getpid()));
  const auto started = std::chrono::steady_clock::now();
  const auto r = output_with_timeout(
      sh("sleep 30 & echo $! > '" + pidFile.string() + "'; echo partial; wait"), 1s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().timedOut());
  EXPECT_EQ(r.error().message, "timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the limit was not enforced";

  pid_t grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  std::filesystem::remove(pidFile);
  ASSERT_GT(grandchild, 0);
  // The group got SIGKILL; give the kernel a moment to reap the orphan.
  for (int i = 0; i < 100 && alive(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive(grandchild)) << "a process the child started outlived the time-out";
}

TEST(ProcessRunner, AStartFailureIsAnOsErrorEvenWithNoTimeAtAll) {
  for (const std::string program : {"/nonexistent/arduino-cli", "wirelet-no-such-program"}) {
    const auto limited = output_with_timeout({program, {"board", "list"}}, 0s);
    ASSERT_FALSE(limited.has_value());
    EXPECT_FALSE(limited.error().timedOut()) << program;
    EXPECT_EQ(limited.error().osError, ENOENT) << program;
    EXPECT_EQ(limited.error().message, "No such file or directory");

    const auto plain = runPlain({program, {}});
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().osError, ENOENT);
  }
}

TEST(ProcessRunner, AFinishedChildIsNotHeldUpByAGrandchildKeepingItsPipesOpen) {
  const auto r = output_with_timeout(sh("sleep 20 & echo $!"), 60s);
  ASSERT_TRUE(r.has_value());
  const pid_t grandchild = std::stoi(r->out);
  EXPECT_TRUE(alive(grandchild)) << "the runner waited for the grandchild instead of the child";
  ::kill(grandchild, SIGKILL);
}

TEST(ProcessRunner, PlainRunGivesTheChildAnEmptyInput) {
  // With the test's own stdin inherited, cat could wait forever.
  const auto r = runPlain({"cat", {}});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out, "");
}

TEST(ProcessRunner, AChildIsHeldToItsMemoryAndOutputLimits) {
  // Output without end: stopped once past the limit, with what it wrote so far.
  Command flood = sh("yes flood");
  flood.outputLimit = 1024 * 1024;
  const auto flooded = output_with_timeout(flood, 20s);
  ASSERT_TRUE(flooded.has_value()) << flooded.error().message;
  EXPECT_TRUE(flooded->outputCut);
  EXPECT_FALSE(flooded->success());
  EXPECT_GE(flooded->out.size(), 1024u * 1024);
  EXPECT_TRUE(flooded->out.starts_with("flood\nflood\n"));

  // Memory: what the program (and what it starts) may take for its data is bounded.
  // dd takes a buffer of its block size.
  Command hungry = sh("dd if=/dev/zero bs=200M count=1 of=/dev/null");
  const auto fed = output_with_timeout(hungry, 20s);
  ASSERT_TRUE(fed.has_value());
  EXPECT_TRUE(fed->success()) << "without a limit it has the memory: " << fed->err;
  hungry.memoryLimit = 100 * 1024 * 1024;
  const auto starved = output_with_timeout(hungry, 20s);
  ASSERT_TRUE(starved.has_value());
  EXPECT_FALSE(starved->success());
  EXPECT_NE(starved->err.find("memory exhausted"), std::string::npos) << starved->err;
}
