// Teachers, classes and children: who may sign in with what.
#include "classroom/classroom_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace wirelet::classroom;

struct ClassroomStoreTest : ::testing::Test {
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("wirelet-classroom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    auto opened = ClassroomStore::open(folder / "classroom.db", folder / "secret.key");
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
  }
  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<ClassroomStore> store;
};

TEST_F(ClassroomStoreTest, AChildSignsInWithTheClassCodeTheirNameAndPin) {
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

TEST_F(ClassroomStoreTest, WhatCannotBeAddedSaysWhy) {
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

TEST_F(ClassroomStoreTest, WhatWasAddedIsThereWhenTheStoreOpensAgain) {
  ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
  const auto code = store->addClass("5B", "t@school.example");
  ASSERT_TRUE(store->addChild(*code, "Mia", "1234"));
  store.reset();
  auto again = ClassroomStore::open(folder / "classroom.db", folder / "secret.key");
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)->signInChild(*code, "Mia", "1234"));
}

// A class's AI key is never on disk in the clear: sealed with the server's own key, which only it
// reads; with another key the class simply has no AI.
TEST_F(ClassroomStoreTest, AClassAIKeyIsKeptSealed) {
  ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
  const auto code = store->addClass("5B", "t@school.example");
  ASSERT_TRUE(store->setClassAI(*code, {"anthropic", "claude-x", "sk-very-secret"}));
  ASSERT_TRUE(store->setClassAI(*code, {"anthropic", "claude-y", ""}));  // an empty key keeps it
  EXPECT_EQ(store->classAI(*code)->key, "sk-very-secret");
  EXPECT_EQ(store->classAI(*code)->model, "claude-y");
  EXPECT_EQ(std::filesystem::status(folder / "secret.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  store.reset();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("sk-very-secret"), std::string::npos) << entry.path();
  }
  std::filesystem::rename(folder / "secret.key", folder / "old.key");
  auto again = ClassroomStore::open(folder / "classroom.db", folder / "secret.key");
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->classAI(*code));
}

}  // namespace
