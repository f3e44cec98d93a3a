#include "platform/sqlite_storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "platform/instance_lock.h"
#include "ports/kept_storage.h"
#include "support/scratch_dir.h"

using namespace wirelet;
using platform::SqliteStorage;
using platform::StoreHealth;

namespace {

// One value of a query run on the database file directly.
std::string queryFile(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string value = "(error)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

void writeBytes(const std::filesystem::path& file, std::size_t offset, const std::string& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A database with enough rows to span several pages.
void fillStore(const std::filesystem::path& file) {
  auto store = SqliteStorage::open(file);
  for (int i = 0; i < 200; ++i) store->setItem("key" + std::to_string(i), std::string(100, 'v'));
}

}  // namespace

TEST(SqliteStorage, KeepsTextsExactlyAcrossRestarts) {
  wirelet::testing::ScratchDir dir("sqlite-roundtrip");
  const auto file = dir / "nested" / "wirelet.db";
  const std::pair<std::string, std::string> items[] = {
      {"lang", "zh"},
      {"empty", ""},
      {"courses", R"([{"name":"小明的 💡 \"lamp\""}])"},
      {"nul", std::string("a\0b", 3)},
  };
  {
    auto store = SqliteStorage::open(file);
    EXPECT_EQ(store->health().state, StoreHealth::State::ok);
    for (const auto& [key, value] : items) store->setItem(key, value);
    store->setItem("lang", "en");  // replaced in place
    store->setItem("gone", "x");
    store->removeItem("gone");
    store->removeItem("never-there");
  }
  auto store = SqliteStorage::open(file);
  EXPECT_EQ(store->getItem("lang"), "en");
  for (const auto& [key, value] : items)
    if (key != "lang") {
      EXPECT_EQ(store->getItem(key), value) << key;
    }
  EXPECT_EQ(store->getItem("gone"), std::nullopt);
  EXPECT_EQ(queryFile(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(queryFile(file, "SELECT sql FROM sqlite_master WHERE name = 'kv'"),
            "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

TEST(SqliteStorage, ADamagedDatabaseIsKeptAsideAndAFreshOneStarted) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
  } cases[] = {
      {"not a database",
       [](const auto& file) { std::ofstream(file) << std::string(5000, 'x'); }},
      {"header wiped",
       [](const auto& file) {
         fillStore(file);
         writeBytes(file, 0, std::string(100, '\0'));
       }},
      {"page overwritten",
       [](const auto& file) {
         fillStore(file);
         writeBytes(file, 4096 + 8, std::string(2000, '\xFF'));
       }},
  };
  for (const auto& c : cases) {
    wirelet::testing::ScratchDir dir("sqlite-damaged");
    const auto file = dir / "wirelet.db";
    c.damage(file);
    const std::string before = wirelet::testing::readFile(file);

    auto store = SqliteStorage::open(file);
    EXPECT_EQ(store->health().state, StoreHealth::State::recovered) << c.name;
    EXPECT_FALSE(store->health().detail.empty()) << c.name;
    const auto aside = store->health().keptAside;
    EXPECT_EQ(aside.parent_path(), dir.path()) << c.name;
    EXPECT_TRUE(aside.filename().string().starts_with("wirelet.db.damaged-")) << c.name;
    EXPECT_EQ(wirelet::testing::readFile(aside), before) << c.name;  // not a byte lost

    EXPECT_EQ(store->getItem("key1"), std::nullopt) << c.name;
    store->setItem("lang", "zh");
    EXPECT_EQ(store->getItem("lang"), "zh") << c.name;
  }
}

TEST(SqliteStorage, WithoutAUsableFolderWritesFailAndAreKeptInMemoryInFront) {
  wirelet::testing::ScratchDir dir("sqlite-unavailable");
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  auto store = SqliteStorage::open(dir / "blocker" / "wirelet.db");
  EXPECT_EQ(store->health().state, StoreHealth::State::unavailable);
  EXPECT_NE(store->health().detail.find("blocker"), std::string::npos) << store->health().detail;
  EXPECT_THROW(store->setItem("lang", "zh"), std::runtime_error);  // never "saved" when it is not
  EXPECT_EQ(store->getItem("lang"), std::nullopt);
  EXPECT_THROW(store->removeItem("lang"), std::runtime_error);

  ports::KeptStorage kept(store);
  EXPECT_NO_THROW(kept.setItem("lang", "zh"));
  EXPECT_EQ(kept.getItem("lang"), "zh");
  EXPECT_NE(kept.fault().find("there is no save file"), std::string::npos) << kept.fault();
  EXPECT_FALSE(kept.flush());
  kept.removeItem("lang");
  EXPECT_EQ(kept.getItem("lang"), std::nullopt);
  // A change of a value builds on what is kept in memory, never on what the file lacks.
  const auto append = [](std::optional<std::string> current) { return current.value_or("") + "+"; };
  EXPECT_NO_THROW(kept.updateItem("courses", append));
  kept.updateItem("courses", append);
  EXPECT_EQ(kept.getItem("courses"), "++");
}

TEST(SqliteStorage, AFileDeletedWhileOpenIsMadeAgainWithEverythingInIt) {
  wirelet::testing::ScratchDir dir("sqlite-vanished");
  const auto file = dir / "wirelet.db";
  auto store = SqliteStorage::open(file);
  store->setItem("courses", "[the child's courses]");
  EXPECT_FALSE(store->watch());
  // Deleted by a tidy-up tool while the app runs: noticed by the next look...
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  EXPECT_TRUE(store->watch());
  EXPECT_FALSE(store->watch());  // told once
  EXPECT_EQ(queryFile(file, "SELECT value FROM kv WHERE key = 'courses'"), "[the child's courses]");
  // ...or by the next write, which lands in the new file.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  store->setItem("lang", "zh");
  EXPECT_TRUE(store->watch());
  store.reset();
  auto reopened = SqliteStorage::open(file);
  EXPECT_EQ(reopened->getItem("courses"), "[the child's courses]");
  EXPECT_EQ(reopened->getItem("lang"), "zh");
}

TEST(SqliteStorage, AReadOnlyFolderIsStillReadAndSaysSo) {
  wirelet::testing::ScratchDir dir("sqlite-readonly");
  const auto file = dir / "wirelet.db";
  SqliteStorage::open(file)->setItem("courses", "[the child's courses]");
  // In a child process that sees the folder mounted read-only (a private mount namespace).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string folder = dir.path().string();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      ::_exit(77);
    auto store = SqliteStorage::open(file);
    int failures = 0;
    if (store->health().state != StoreHealth::State::readOnly) failures |= 1;
    if (store->getItem("courses") != "[the child's courses]") failures |= 2;
    try {
      store->setItem("lang", "zh");
      failures |= 4;
    } catch (const std::runtime_error&) {
    }
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SqliteStorage, AFullDiskFailsTheWriteAndTheKeptValueIsWrittenOnceThereIsRoom) {
  wirelet::testing::ScratchDir dir("sqlite-full");
  const auto file = dir / "wirelet.db";
  SqliteStorage::open(file)->setItem("lang", "en");
  const std::string code(50'000, 'x');
  // In a child process whose files may not grow past 4 KB, as on a full disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ports::KeptStorage kept(SqliteStorage::open(file));
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    rlimit small = original;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    int failures = 0;
    kept.setItem("code", code);
    if (kept.fault().empty()) failures |= 1;            // the failure is known
    if (kept.getItem("code") != code) failures |= 2;    // and the value still read
    if (kept.flush()) failures |= 4;                    // still no room
    ::setrlimit(RLIMIT_FSIZE, &original);
    if (!kept.flush() || !kept.fault().empty()) failures |= 8;  // room again: written
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SqliteStorage::open(file)->getItem("code"), code);
}

TEST(SqliteStorage, DataFolderComesFromTheEnvironment) {
  const struct {
    const char* dataDir;
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/srv/w", "/x", "/h", "/srv/w"},
      {nullptr, "/x", "/h", "/x/wirelet"},
      {"", "/x", "/h", "/x/wirelet"},
      {nullptr, nullptr, "/h", "/h/.local/share/wirelet"},
      {nullptr, "relative", "/h", "/h/.local/share/wirelet"},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    set("WIRELET_DATA_DIR", c.dataDir);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(platform::dataDirectory(), c.folder);
  }
  ::unsetenv("WIRELET_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", home.c_str(), 1);
}

TEST(SqliteStorage, TheFolderAndTheDatabaseArePrivateToTheUser) {
  wirelet::testing::ScratchDir dir("private-store");
  const auto folder = dir.path() / "data";
  // An older version left them readable to everyone.
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  {
    auto store = SqliteStorage::open(folder / "wirelet.db");
    store->setItem("child.name", "Mia");
  }
  std::filesystem::permissions(folder / "wirelet.db", std::filesystem::perms(0644));
  auto store = SqliteStorage::open(folder / "wirelet.db");
  store->setItem("child.age", "9");
  const auto mode = [](const std::filesystem::path& p) {
    return static_cast<int>(std::filesystem::status(p).permissions() & std::filesystem::perms::all);
  };
  EXPECT_EQ(mode(folder), 0700);
  EXPECT_EQ(mode(folder / "wirelet.db"), 0600);
  EXPECT_EQ(mode(folder / "wirelet.db-wal"), 0600);
}

TEST(InstanceLock, OneWindowPerDataFolder) {
  wirelet::testing::ScratchDir dir("instance");
  auto first = platform::InstanceLock::take(dir.path() / "a");
  ASSERT_TRUE(first) << first.error().message;
  auto second = platform::InstanceLock::take(dir.path() / "a");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held);
  EXPECT_TRUE(platform::InstanceLock::take(dir.path() / "b")) << "another folder is another window";
  // Another process is refused too, and may take it once the first lets go.
  const auto tryInChild = [&] {
    const pid_t child = fork();
    if (child == 0) _exit(platform::InstanceLock::take(dir.path() / "a") ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(tryInChild());
  first = std::unexpected(platform::InstanceLock::Refusal{});
  EXPECT_TRUE(tryInChild());
}
