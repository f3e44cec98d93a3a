#include "app/startup.h"

#include <string_view>

#include "ports/fallback_adapters.h"
#include "wirelet/build_config.h"

namespace wirelet::app {

bool accountsConfigured() {
  return !std::string_view(config::kBackendUrl).empty() &&
         !std::string_view(config::kBackendAnonKey).empty();
}

void wirePorts(ports::PortRegistry& registry, base::EventLoop& loop) {
  // Adapters not yet built into this version stand in as their "unavailable" forms.
  registry.setStorageAdapter(std::make_shared<ports::NoStorageAdapter>());
  registry.setAIGateway(std::make_shared<ports::UnavailableAIGateway>(loop));
  registry.setToolchainAdapter(std::make_shared<ports::FallbackToolchainAdapter>(loop));
  registry.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
  // The backend client arrives with family accounts; without them the slot stays empty.
}

}  // namespace wirelet::app
