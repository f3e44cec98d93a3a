// A store killed at random moments while it saves courses: afterwards it opens as it was, and
// every course it reported as saved is there, whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <thread>

#include "platform/sqlite_storage.h"
#include "support/scratch_dir.h"
#include "workspace/stores.h"

using namespace wirelet;

namespace {

struct Saved {
  int run;
  long n;
  auto operator<=>(const Saved&) const = default;
};

// Reads what the code text says about who wrote it: "run:n:body".
std::optional<Saved> decode(const std::string& code) {
  const auto first = code.find(':');
  const auto second = code.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  Saved saved{std::stoi(code.substr(0, first)), std::stol(code.substr(first + 1, second - first - 1))};
  const std::string expected(static_cast<std::size_t>(200 + saved.n % 50),
                             static_cast<char>('a' + saved.n % 26));
  if (code.substr(second + 1) != expected) return std::nullopt;
  return saved;
}

// Starts the writer, lets it run for `delay`, kills it with SIGKILL and returns what it printed.
std::string runAndKill(const std::string& db, int run, std::chrono::microseconds delay,
                       const std::string& prefix = "course-", const std::string& pause = "") {
  int pipeFds[2];
  EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  const std::string runText = std::to_string(run);
  char* argv[] = {const_cast<char*>(STORE_WRITER), const_cast<char*>(db.c_str()),
                  const_cast<char*>(runText.c_str()), const_cast<char*>(prefix.c_str()),
                  pause.empty() ? nullptr : const_cast<char*>(pause.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, STORE_WRITER, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string output;
  char buffer[65536];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "writer failed in run " << run;
  return output;
}

}  // namespace

TEST(StoreCrashSafety, EveryReportedSaveSurvivesSigkill) {
  wirelet::testing::ScratchDir dir("store-crash");
  const std::string db = (dir / "wirelet.db").string();
  std::mt19937 random(1215);
  std::map<std::string, Saved> reported;  // the newest save each course was reported with
  long totalSaves = 0;
  for (int run = 1; run <= 200; ++run) {
    const auto delay = std::chrono::microseconds(random() % 40000);
    std::istringstream lines(runAndKill(db, run, delay));
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;  // cut off mid-line by the kill
      std::istringstream fields(line);
      std::string id;
      long n = -1;
      fields >> id >> n;
      reported[id] = {run, n};
      ++totalSaves;
    }

    auto storage = platform::SqliteStorage::open(db);
    ASSERT_EQ(storage->health().state, platform::StoreHealth::State::ok)
        << "run " << run << ": " << storage->health().detail;
    ports::PortRegistry ports;
    ports.setStorageAdapter(storage);
    workspace::Stores stores(ports);
    for (const auto& [id, saved] : reported) {
      const auto course = stores.getCourse(id);
      ASSERT_TRUE(course) << "run " << run << ": " << id << " is gone";
      const auto found = decode(course->code());
      ASSERT_TRUE(found) << "run " << run << ": " << id << " is torn: " << course->code();
      EXPECT_GE(*found, saved) << "run " << run << ": " << id << " lost its newest save";
    }
  }
  EXPECT_GT(totalSaves, 200) << "the writer hardly ran; the kills tested nothing";
}

// Two processes saving courses into one store at once (as two windows on one data folder once
// could): neither loses a course, or a newer save of one, that the other reported saved.
TEST(StoreCrashSafety, TwoWritersAtOnceLoseNoSave) {
  wirelet::testing::ScratchDir dir("store-two-writers");
  const std::string db = (dir / "wirelet.db").string();
  platform::SqliteStorage::open(db);  // made before either starts
  std::string first, second;
  std::thread a([&] { first = runAndKill(db, 1, std::chrono::milliseconds(1500), "a-", "1"); });
  std::thread b([&] { second = runAndKill(db, 2, std::chrono::milliseconds(1500), "b-", "1"); });
  a.join();
  b.join();
  std::map<std::string, Saved> reported;
  for (const auto& [run, output] : {std::pair{1, &first}, std::pair{2, &second}}) {
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;
      std::istringstream fields(line);
      std::string id;
      long n = -1;
      fields >> id >> n;
      reported[id] = {run, n};
    }
  }
  EXPECT_EQ(reported.size(), 40u) << "each writer saves its 20 courses over and over";
  auto storage = platform::SqliteStorage::open(db);
  ports::PortRegistry ports;
  ports.setStorageAdapter(storage);
  workspace::Stores stores(ports);
  for (const auto& [id, saved] : reported) {
    const auto course = stores.getCourse(id);
    ASSERT_TRUE(course) << id << " is gone";
    const auto found = decode(course->code());
    ASSERT_TRUE(found) << id << " is torn";
    EXPECT_GE(*found, saved) << id << " lost its newest save";
  }
}
