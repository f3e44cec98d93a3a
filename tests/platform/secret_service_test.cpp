// Runs against a real Secret Service (SecretService.*) and with none reachable
// (NoSecretService.*); keyring_test.sh sets up each case.
#include "platform/secret_service.h"

#include <gtest/gtest.h>

#include "platform/sqlite_storage.h"
#include "support/scratch_dir.h"
#include "workspace/stores.h"

using namespace wirelet;

namespace {

// Every byte the store keeps on disk: the database and its journals.
std::string storeBytes(const std::filesystem::path& dir) {
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    bytes += wirelet::testing::readFile(entry.path());
  return bytes;
}

// What the keyring holds under `name`; "(unreachable)" when it cannot be asked.
std::optional<std::string> found(const std::expected<std::optional<std::string>, std::string>& got) {
  return got ? *got : std::optional<std::string>("(unreachable)");
}

struct KeyringFixture : ::testing::Test {
  KeyringFixture() {
    ports.setStorageAdapter(storage);
    ports.setCredentialStore(credentials);
  }
  wirelet::testing::ScratchDir dir{"keyring"};
  std::shared_ptr<platform::SqliteStorage> storage =
      platform::SqliteStorage::open(dir / "wirelet.db");
  std::shared_ptr<platform::SecretServiceStore> credentials =
      std::make_shared<platform::SecretServiceStore>();
  ports::PortRegistry ports;
  workspace::Stores stores{ports};
};

using SecretService = KeyringFixture;
using NoSecretService = KeyringFixture;

}  // namespace

TEST_F(SecretService, KeepsReplacesAndErasesASecret) {
  ASSERT_TRUE(credentials->store("test.entry", "Wirelet test", "first"));
  EXPECT_EQ(found(credentials->lookup("test.entry")), std::optional<std::string>("first"));
  ASSERT_TRUE(credentials->store("test.entry", "Wirelet test", "sëcond 🔑"));
  EXPECT_EQ(found(credentials->lookup("test.entry")), std::optional<std::string>("sëcond 🔑"));
  EXPECT_EQ(found(credentials->lookup("other.entry")), std::optional<std::string>());
  ASSERT_TRUE(credentials->erase("test.entry"));
  EXPECT_EQ(found(credentials->lookup("test.entry")), std::optional<std::string>());
  EXPECT_TRUE(credentials->erase("test.entry"));  // nothing left to remove is fine
}

TEST_F(SecretService, TheApiKeyNeverReachesTheDatabase) {
  ASSERT_TRUE(stores.saveAISettings({"anthropic", "claude-sonnet-4-6", "sk-ant-very-secret-42"}));
  const auto loaded = stores.loadAISettings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->key, "sk-ant-very-secret-42");
  EXPECT_EQ(storage->getItem("ai.settings"), R"({"provider":"anthropic","model":"claude-sonnet-4-6"})");
  EXPECT_EQ(storeBytes(dir.path()).find("very-secret"), std::string::npos);

  // An older record with the key inside moves it to the keyring at the next save.
  storage->setItem("ai.settings", R"({"provider":"openai","model":"gpt-4o","key":"sk-legacy"})");
  ASSERT_TRUE(stores.saveAISettings(*stores.loadAISettings()));
  EXPECT_EQ(storage->getItem("ai.settings"), R"({"provider":"openai","model":"gpt-4o"})");
  EXPECT_EQ(stores.loadAISettings()->key, "sk-legacy");

  ASSERT_TRUE(stores.clearAISettings());
  EXPECT_FALSE(stores.loadAISettings());
  EXPECT_EQ(storage->getItem("ai.settings"), std::nullopt);
  EXPECT_EQ(found(credentials->lookup(std::string(workspace::kApiKeyCredential))),
            std::optional<std::string>());
}

TEST_F(NoSecretService, SavingAKeyFailsAndNothingIsStoredInTheClear) {
  const auto saved = stores.saveAISettings({"openai", "gpt-4o", "sk-very-secret-7"});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("keyring"), std::string::npos) << saved.error();
  EXPECT_EQ(storage->getItem("ai.settings"), std::nullopt);
  EXPECT_FALSE(stores.loadAISettings());
  EXPECT_EQ(storeBytes(dir.path()).find("very-secret"), std::string::npos);
  EXPECT_FALSE(credentials->lookup("anything"));
}
