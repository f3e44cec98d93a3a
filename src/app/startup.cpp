#include "app/startup.h"

#include <string_view>

#include "platform/secret_service.h"
#include "ports/fallback_adapters.h"
#include "wirelet/build_config.h"

namespace wirelet::app {

bool accountsConfigured() {
  return !std::string_view(config::kBackendUrl).empty() &&
         !std::string_view(config::kBackendAnonKey).empty();
}

platform::StoreHealth wirePorts(ports::PortRegistry& registry, base::EventLoop& loop) {
  auto storage = platform::SqliteStorage::open(platform::dataDirectory() / "wirelet.db");
  const platform::StoreHealth health = storage->health();
  registry.setStorageAdapter(std::move(storage));
  // Adapters not yet built into this version stand in as their "unavailable" forms.
  registry.setAIGateway(std::make_shared<ports::UnavailableAIGateway>(loop));
  registry.setToolchainAdapter(std::make_shared<ports::FallbackToolchainAdapter>(loop));
  registry.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
  // The backend client arrives with family accounts; without them the slot stays empty.
  registry.setCredentialStore(std::make_shared<platform::SecretServiceStore>());
  return health;
}

}  // namespace wirelet::app
