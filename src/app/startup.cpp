#include "app/startup.h"

#include "app/lessons_cli.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "accounts/backend_client.h"
#include "platform/native_toolchain.h"
#include "base/settings.h"
#include "host/minisign.h"
#include "host/update_install.h"
#include "host/update_manifest.h"
#include "platform/curl_http.h"
#include "platform/secret_service.h"
#include "ports/fallback_adapters.h"
#include "ports/kept_storage.h"
#include "relay/direct_gateway.h"
#include "tutor/relay_client.h"
#include "wirelet/build_config.h"
#include "workspace/stores.h"

namespace wirelet::app {

accounts::AccountsConfig accountsConfig() {
  // Resolved once, on the first call, so a warning is not printed again by later calls, and every
  // caller in the process gets the same answer. The static's initialization is also thread-safe.
  static const accounts::AccountsConfig resolved = accounts::resolveAccountsConfig(
      {config::kBackendUrl, config::kBackendAnonKey, config::kChildLoginUrl}, {},
      [](const std::string& warning) { std::cerr << "wirelet: " << warning << "\n"; });
  return resolved;
}

bool accountsConfigured() {
  return accountsConfig().configured();
}

std::optional<std::string> storeNotice(base::Lang lang, const platform::StoreHealth& health) {
  const bool zh = lang == base::Lang::zh;
  switch (health.state) {
    case platform::StoreHealth::State::ok:
      return std::nullopt;
    case platform::StoreHealth::State::recovered:
      return (zh ? "⚠️ 之前保存的数据坏掉了，所以重新开始了。坏掉的文件放在一边："
                 : "⚠️ The saved work on this computer was damaged, so I started afresh. The "
                   "damaged file was kept here: ") +
             health.keptAside.string();
    case platform::StoreHealth::State::readOnly:
      return zh ? "⚠️ 我只能读取这台电脑上保存的作品，不能写入新的。Wirelet 开着的时候，你新做的东西都还在；请大人看看保存文件夹是不是只读的：" + health.detail
                : "⚠️ I can read the work saved on this computer, but I can't save anything new. "
                  "What you make stays here while Wirelet is open; a grown-up can check whether "
                  "the save folder is read-only: " +
                    health.detail;
    // Leaves the switch for the text below, the one case that has no path or detail to add.
    case platform::StoreHealth::State::unavailable:
      break;
  }
  return zh ? "⚠️ 现在没办法在这台电脑上保存东西，关掉程序后，今天做的作品和设置都会丢失。"
            : "⚠️ I can't save anything on this computer right now, so what we make today and "
              "the settings will be gone when the app closes.";
}

// Wraps the registry in a function that reads the settings and hands it to the overload below. The
// registry is held by reference, so it must outlive the gateway. Nothing stored means no choice,
// which is passed on as nullopt.
std::shared_ptr<ports::AIGatewayPort> relayGateway(const ports::PortRegistry& registry,
                                                   base::EventLoop& loop,
                                                   std::shared_ptr<ports::HttpClient> http) {
  // The parent's provider settings are read at every call, so a change counts from the next turn.
  return relayGateway(
      [&registry]() -> std::optional<ports::AIChoice> {
        auto settings = workspace::Stores(registry).loadAISettings();
        if (!settings) return std::nullopt;
        return ports::AIChoice{settings->provider, settings->model, settings->key};
      },
      loop, std::move(http));
}

std::shared_ptr<ports::AIGatewayPort> relayGateway(std::function<std::optional<ports::AIChoice>()> stored,
                                                   base::EventLoop& loop,
                                                   std::shared_ptr<ports::HttpClient> http) {
  if (!http) http = std::make_shared<platform::CurlHttpClient>(loop);
  const char* override = std::getenv("WIRELET_RELAY_URL");
  // A built-in address or a non-empty variable selects the relay. This only decides the route;
  // whether the address is acceptable is settled by resolveUrlSetting below.
  const bool relayed = std::string_view(config::kRelayUrl) != "" || (override && *override);
  if (!relayed) {
    return std::make_shared<relay::DirectChatGateway>(loop, std::move(http), std::move(stored),
                                                      relay::loopbackBaseUrlFromEnvironment);
  }
  auto url = base::resolveUrlSetting("WIRELET_RELAY_URL", config::kRelayUrl);
  if (!url) {
    std::cerr << "wirelet: " << url.error() << "; the tutor cannot be reached\n";
    // A bad address still gives a gateway, one that reports itself unavailable, so callers need no
    // null check and the rest of the program starts as usual. It does not fall back to calling the
    // provider directly.
    return std::make_shared<ports::UnavailableAIGateway>(loop);
  }
  return std::make_shared<tutor::RelayChatClient>(loop, std::move(http), *url, std::move(stored));
}

std::expected<platform::NativeUpdater::Config, std::string> updaterConfig() {
  // The address has to be settled before the key, because a key from the environment counts only
  // when this address is a loopback one. Otherwise the built-in key stays in force, and an empty
  // one ends the function with an error.
  auto url = base::resolveUrlSetting("WIRELET_UPDATE_URL", config::kUpdateUrl);
  if (!url) return std::unexpected(url.error());
  std::string keyText = config::kUpdatePubkey;
  // A key from the environment is trusted only for a manifest on this machine.
  if (const char* env = std::getenv("WIRELET_UPDATE_PUBKEY");
      env != nullptr && *env != '\0' && base::isLoopbackUrl(*url))
    keyText = env;
  if (keyText.empty())
    return std::unexpected(std::string("this build has no update key, so it cannot update itself"));
  auto key = host::parseMinisignKey(keyText);
  if (!key) return std::unexpected(key.error());
  platform::NativeUpdater::Config updater;
  updater.manifestUrl = *url;
  updater.key = *key;
  updater.runningVersion = config::kVersion;
  updater.target = host::updateTarget();
  updater.executable = host::runningExecutable();
  if (updater.executable.empty())
    return std::unexpected(std::string("cannot tell where this program is installed"));
  return updater;
}

platform::StoreHealth wirePorts(ports::PortRegistry& registry, base::EventLoop& loop,
                                platform::Restart restart,
                                std::shared_ptr<ports::HttpClient> http) {
  auto storage = platform::SqliteStorage::open(platform::dataDirectory() / "wirelet.db");
  // Copied out now, because the next step moves the storage into KeptStorage and leaves this
  // pointer null.
  const platform::StoreHealth health = storage->health();
  // A write that fails is kept in memory and written again later, so no work is lost meanwhile.
  registry.setStorageAdapter(std::make_shared<ports::KeptStorage>(std::move(storage)));
  // One HTTP client serves the relay, the updater and the account backend.
  if (!http) http = std::make_shared<platform::CurlHttpClient>(loop);
  registry.setAIGateway(relayGateway(registry, loop, http));
  // The lessons' goals are judged by running the sketch once more on a virtual board of its own.
  registry.setToolchainAdapter(std::make_shared<platform::NativeToolchainAdapter>(
      loop, host::ToolchainSetup{},
      [](const std::string& board, const std::string& elf, const Json& circuit,
         const Json& check) -> std::expected<ports::GoalResult, std::string> {
        // An error here means the check could not be carried out. A sketch that ran but missed its
        // goal is a normal result with `met` false and the reason in `why`.
        auto verdict = checkBuiltSketch(elf, board, circuit, check);
        if (!verdict) return std::unexpected(verdict.error());
        return ports::GoalResult{verdict->met, verdict->why};
      }));
  // Without a usable update key (or a way to restart) this build never offers an update.
  auto updater = updaterConfig();
  if (updater && restart) {
    // Read before the configuration is moved into the updater below, after which its executable
    // path can no longer be relied on.
    const bool bySystem = host::installedBySystem(updater->executable);
    registry.setUpdaterAdapter(std::make_shared<platform::NativeUpdaterAdapter>(
        std::make_shared<platform::NativeUpdater>(loop, http, std::move(*updater)),
        std::move(restart), bySystem));
  } else {
    registry.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
  }
  // One store is shared by the backend client and the registry's credential slot, so both work on
  // the same credentials.
  const auto credentials = std::make_shared<platform::SecretServiceStore>();
  // Without family accounts the backend's slot stays empty.
  if (const accounts::AccountsConfig accounts = accountsConfig(); accounts.configured()) {
    accounts::BackendClientOptions options;
    options.url = accounts.backendUrl;
    options.anonKey = accounts.anonKey;
    registry.setDbClient(
        std::make_shared<accounts::BackendClient>(loop, http, credentials, std::move(options)));
  }
  registry.setCredentialStore(credentials);
  return health;
}

}  // namespace wirelet::app
