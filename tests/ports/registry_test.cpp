#include "ports/registry.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/startup.h"
#include "base/manual_loop.h"
#include "ports/fallback_adapters.h"
#include "support/scratch_dir.h"

using namespace wirelet;
using ports::PortNotSet;
using ports::PortRegistry;

namespace {
std::string messageOf(const std::function<void()>& get) {
  try {
    get();
  } catch (const PortNotSet& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(PortRegistry, EmptySlotsFailWithTheirFixedMessages) {
  PortRegistry r;
  const struct {
    std::function<void()> get;
    const char* message;
  } cases[] = {
      {[&] { r.getStorage(); }, "StoragePort not set. Call setStorageAdapter() at startup."},
      {[&] { r.getAIGateway(); }, "AIGatewayPort not set. Call setAIGateway() at startup."},
      {[&] { r.getToolchain(); }, "ToolchainPort not set. Call setToolchainAdapter() at startup."},
      {[&] { r.getUpdater(); }, "UpdaterPort not set. Call setUpdaterAdapter() at startup."},
      {[&] { r.getDbClient(); },
       "DbClient not set. Call setDbClient() at startup (Supabase not configured?)."},
      {[&] { r.getCredentials(); },
       "CredentialPort not set. Call setCredentialStore() at startup."},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.get), c.message);
}

TEST(PortRegistry, RegisteringAgainReplacesTheAdapter) {
  base::ManualLoop loop;
  PortRegistry r;
  auto first = std::make_shared<ports::FallbackToolchainAdapter>(loop);
  auto second = std::make_shared<ports::FallbackToolchainAdapter>(loop);
  r.setToolchainAdapter(first);
  r.setToolchainAdapter(second);
  EXPECT_EQ(&r.getToolchain(), second.get());
}

TEST(FallbackAdapters, ReportUnavailableAndAnswerOnlyThroughTheLoop) {
  base::ManualLoop loop;
  ports::FallbackToolchainAdapter toolchain(loop);
  ports::FallbackUpdaterAdapter updater(loop);
  EXPECT_FALSE(toolchain.available());
  EXPECT_FALSE(updater.available());

  std::optional<std::expected<std::vector<ports::PortInfo>, std::string>> listed;
  std::optional<std::expected<std::string, std::string>> ran;
  std::optional<std::expected<std::optional<ports::UpdateOffer>, std::string>> checked;
  toolchain.listPorts([&](auto r) { listed = std::move(r); });
  toolchain.run({"void setup(){}", "arduino:avr:mega", "arduino:avr", std::nullopt, std::nullopt},
                [&](auto r) { ran = std::move(r); });
  updater.check([&](auto r) { checked = std::move(r); });
  EXPECT_FALSE(listed || ran || checked) << "callbacks must not run before the caller returns";

  loop.runPending();
  ASSERT_TRUE(listed && listed->has_value());
  EXPECT_TRUE((*listed)->empty());
  ASSERT_TRUE(ran && !ran->has_value());
  EXPECT_EQ(ran->error(), "toolchain-unavailable");
  ASSERT_TRUE(checked && checked->has_value());
  EXPECT_FALSE(checked->value().has_value());
}

TEST(StartupWiring, FillsEveryPortButTheBackendWhenAccountsAreOff) {
  wirelet::testing::ScratchDir data("wiring");
  ::setenv("WIRELET_DATA_DIR", data.path().c_str(), 1);
  base::ManualLoop loop;
  PortRegistry r;
  EXPECT_EQ(app::wirePorts(r, loop).state, platform::StoreHealth::State::ok);
  EXPECT_NO_THROW(r.getStorage());
  EXPECT_NO_THROW(r.getAIGateway());
  EXPECT_NO_THROW(r.getToolchain());
  EXPECT_NO_THROW(r.getUpdater());
  ASSERT_FALSE(app::accountsConfigured());
  EXPECT_THROW(r.getDbClient(), PortNotSet);
  EXPECT_NO_THROW(r.getCredentials());
  // The store lives in the data folder.
  r.getStorage().setItem("lang", "zh");
  EXPECT_EQ(r.getStorage().getItem("lang"), "zh");
  EXPECT_TRUE(std::filesystem::exists(data / "wirelet.db"));
  ::unsetenv("WIRELET_DATA_DIR");
}
