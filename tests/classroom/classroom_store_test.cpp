// Teachers, classes and children: who may sign in with what.
// Each case runs against SQLite (a server on its own) and PostgreSQL (servers sharing one).
#include "classroom/classroom_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "classroom/child_items.h"
#include "classroom/sql_db.h"
#include "support/postgres_server.h"

namespace {

using namespace wirelet::classroom;

enum class Backend { sqlite, postgres };

// One PostgreSQL server for the whole process; a database of its own for each test.
wirelet::testing::PostgresServer& postgres() {
  static wirelet::testing::PostgresServer server;
  return server;
}

struct ClassroomStoreTest : ::testing::TestWithParam<Backend> {
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder = std::filesystem::temp_directory_path() / ("wirelet-classroom-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    if (GetParam() == Backend::postgres) database = postgres().database("store" + std::to_string(::getpid()));
    auto opened = reopen();
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
  }
  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(folder);
  }
  // The store as a server starting now would open it.
  std::expected<std::unique_ptr<ClassroomStore>, std::string> reopen() {
    if (GetParam() == Backend::sqlite) return ClassroomStore::open(folder / "classroom.db", folder / "secret.key");
    std::filesystem::create_directories(folder);
    auto db = openPostgres(database);
    if (!db) return std::unexpected(db.error());
    return ClassroomStore::open(std::move(*db), folder / "secret.key", "the database");
  }
  std::filesystem::path folder;
  std::string database;
  std::unique_ptr<ClassroomStore> store;
};

INSTANTIATE_TEST_SUITE_P(Backends, ClassroomStoreTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const auto& backend) { return backend.param == Backend::sqlite ? "SQLite" : "PostgreSQL"; });

TEST_P(ClassroomStoreTest, AChildSignsInWithTheClassCodeTheirNameAndPin) {
  ASSERT_TRUE(store->addTeacher(" Ms.Lee@School.example ", "long enough"));
  const auto code = store->addClass("Class 5B", "ms.lee@school.example");
  ASSERT_TRUE(code) << code.error();
  EXPECT_TRUE(normalClassCode(*code));
  const auto mia = store->addChild(*code, "Mia", "1234");
  ASSERT_TRUE(mia) << mia.error();
  const auto other = store->addClass("Class 6A", "ms.lee@school.example");
  ASSERT_TRUE(other);
  ASSERT_TRUE(store->addChild(*other, "Mia", "5678"));  // the same name in another class

  // The code as a child types it from the board: any case, spaces or a dash.
  const std::string typed = code->substr(0, 3) + "-" + code->substr(3);
  const struct {
    std::string code, name, pin;
    bool in;
  } cases[] = {
      {*code, "Mia", "1234", true},
      {typed, "  mia ", "1234", true},
      {*code, "Mia", "1235", false},
      {*other, "Mia", "1234", false},
      {*code, "Mila", "1234", false},
      {"nonsense", "Mia", "1234", false},
  };
  for (const auto& c : cases) {
    const auto who = store->signInChild(c.code, c.name, c.pin);
    EXPECT_EQ(who.has_value(), c.in) << c.code << " " << c.name << " " << c.pin;
    if (who && c.in) {
      EXPECT_EQ(*who, (Identity{Identity::Role::child, *mia, "Mia", *code}));
    }
  }
  EXPECT_TRUE(store->signInTeacher("MS.LEE@school.example", "long enough"));
  EXPECT_FALSE(store->signInTeacher("ms.lee@school.example", "long enougH"));

  // A new PIN replaces the old; a removed child cannot sign in.
  ASSERT_TRUE(store->setChildPin(*mia, "4321"));
  EXPECT_FALSE(store->signInChild(*code, "Mia", "1234"));
  EXPECT_TRUE(store->signInChild(*code, "Mia", "4321"));
  ASSERT_TRUE(store->removeChild(*mia));
  EXPECT_FALSE(store->signInChild(*code, "Mia", "4321"));
  ASSERT_EQ(store->classesOf(1).size(), 2u);
  EXPECT_TRUE(store->classesOf(1)[0].children.empty());
}

TEST_P(ClassroomStoreTest, WhatCannotBeAddedSaysWhy) {
  ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
  const auto code = store->addClass("5B", "t@school.example");
  ASSERT_TRUE(code);
  ASSERT_TRUE(store->addChild(*code, "Mia", "1234"));
  const struct {
    std::expected<std::int64_t, std::string> added;
    std::string why;
  } cases[] = {
      {store->addTeacher("t@school.example", "long enough"), "there is already a teacher with the e-mail t@school.example"},
      {store->addTeacher("not an address", "long enough"), "\"not an address\" is not an e-mail address"},
      {store->addTeacher("u@school.example", "short"), "the password needs at least 8 characters"},
      {store->addChild(*code, "MIA", "1234"), "the class " + *code + " already has a child called MIA"},
      {store->addChild(*code, "Leo", "12"), "a PIN is 4 to 8 digits"},
      {store->addChild(*code, "Leo", "12a4"), "a PIN is 4 to 8 digits"},
      {store->addChild("ABCDEF", "Leo", "1234"), "there is no class with the code ABCDEF"},
      {store->addChild(*code, "  ", "1234"), "a child needs a name of 1 to 40 characters"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.added.has_value()) << c.why;
    EXPECT_EQ(c.added.error(), c.why);
  }
  EXPECT_EQ(store->addClass("6A", "nobody@school.example").error(),
            "there is no teacher with the e-mail nobody@school.example");
}

TEST_P(ClassroomStoreTest, WhatWasAddedIsThereWhenTheStoreOpensAgain) {
  ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
  const auto code = store->addClass("5B", "t@school.example");
  ASSERT_TRUE(store->addChild(*code, "Mia", "1234"));
  store.reset();
  auto again = reopen();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE((*again)->signInChild(*code, "Mia", "1234"));
}

// A class's AI key is never stored in the clear: sealed with the server's own key, which only it
// reads. With another key, a server on its own simply has no AI for the class; a server sharing
// the database with others does not start, saying which key to copy.
TEST_P(ClassroomStoreTest, AClassAIKeyIsKeptSealed) {
  ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
  const auto code = store->addClass("5B", "t@school.example");
  ASSERT_TRUE(store->setClassAI(*code, {"anthropic", "claude-x", "sk-very-secret"}));
  ASSERT_TRUE(store->setClassAI(*code, {"anthropic", "claude-y", ""}));  // an empty key keeps it
  EXPECT_EQ(store->classAI(*code)->key, "sk-very-secret");
  EXPECT_EQ(store->classAI(*code)->model, "claude-y");
  EXPECT_EQ(std::filesystem::status(folder / "secret.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const SqlRow& row : store->database()->run("SELECT * FROM class_ai").rows)
    for (const auto& cell : row.cells) EXPECT_EQ(cell.value_or("").find("sk-very-secret"), std::string::npos);
  store.reset();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("sk-very-secret"), std::string::npos) << entry.path();
  }
  std::filesystem::rename(folder / "secret.key", folder / "old.key");
  auto again = reopen();
  if (GetParam() == Backend::sqlite) {
    ASSERT_TRUE(again);
    EXPECT_FALSE((*again)->classAI(*code));
  } else {
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (folder / "secret.key").string() +
                                 " is not the key the other servers of this database use: copy theirs here");
  }
}

// A child's work in the shared database: each child's own; kept when the child is removed (their
// name can no longer sign in, but nothing they made is lost).
TEST(ChildItems, EachChildsWorkIsTheirsAndOutlivesTheirAccount) {
  const auto folder = std::filesystem::temp_directory_path() / ("wirelet-items-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto db = openPostgres(postgres().database("items" + std::to_string(::getpid())));
  ASSERT_TRUE(db) << db.error();
  auto opened = ClassroomStore::open(std::move(*db), folder / "secret.key", "the database");
  ASSERT_TRUE(opened) << opened.error();
  auto& store = **opened;
  ASSERT_TRUE(store.addTeacher("t@school.example", "long enough"));
  const auto code = store.addClass("5B", "t@school.example");
  const auto mia = store.addChild(*code, "Mia", "1234"), leo = store.addChild(*code, "Leo", "5678");
  ChildItems hers(store.database(), *mia), his(store.database(), *leo);

  hers.setItem("code", "// Mia's");
  hers.setItem("code", "// Mia's, again");
  his.setItem("code", "// Leo's");
  EXPECT_EQ(hers.getItem("code"), "// Mia's, again");
  EXPECT_EQ(his.getItem("code"), "// Leo's");
  hers.updateItem("count", [](std::optional<std::string> was) { return was ? *was + "+" : "1"; });
  hers.updateItem("count", [](std::optional<std::string> was) { return was ? *was + "+" : "1"; });
  EXPECT_EQ(hers.getItem("count"), "1+");
  EXPECT_FALSE(his.getItem("count"));
  hers.removeItem("count");
  EXPECT_FALSE(hers.getItem("count"));
  // A change that fails leaves the value as it was.
  EXPECT_THROW(hers.updateItem("code", [](auto) -> std::string { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(hers.getItem("code"), "// Mia's, again");

  ASSERT_TRUE(store.removeChild(*mia));
  EXPECT_FALSE(store.signInChild(*code, "Mia", "1234"));
  EXPECT_EQ(hers.getItem("code"), "// Mia's, again");
  EXPECT_EQ(his.getItem("code"), "// Leo's");
  std::filesystem::remove_all(folder);
}

}  // namespace
