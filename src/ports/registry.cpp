/*
 * Hands out the registered adapters by reference, or throws PortNotSet with that slot's own
 * message when nothing was registered. The reference only borrows from the registry's shared_ptr:
 * registering another adapter in the slot can destroy the object it refers to, so a reference must
 * not be held across a registration.
 */
#include "ports/registry.h"

namespace wirelet::ports {

namespace {
template <typename T>
T& require(const std::shared_ptr<T>& slot, const char* message) {
  if (!slot) throw PortNotSet(message);
  return *slot;
}
}  // namespace

StoragePort& PortRegistry::getStorage() const {
  return require(storage_, "StoragePort not set. Call setStorageAdapter() at startup.");
}

AIGatewayPort& PortRegistry::getAIGateway() const {
  return require(ai_, "AIGatewayPort not set. Call setAIGateway() at startup.");
}

ToolchainPort& PortRegistry::getToolchain() const {
  return require(toolchain_, "ToolchainPort not set. Call setToolchainAdapter() at startup.");
}

UpdaterPort& PortRegistry::getUpdater() const {
  return require(updater_, "UpdaterPort not set. Call setUpdaterAdapter() at startup.");
}

DbClient& PortRegistry::getDbClient() const {
  return require(db_,
                 "DbClient not set. Call setDbClient() at startup (Supabase not configured?).");
}

CredentialPort& PortRegistry::getCredentials() const {
  return require(credentials_, "CredentialPort not set. Call setCredentialStore() at startup.");
}

}  // namespace wirelet::ports
