#pragma once

#include <memory>
#include <stdexcept>

#include "ports/ports.h"

namespace wirelet::ports {

// Asking for a port that start-up never filled is a programming error.
class PortNotSet : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The service slots (five, plus the credential store). Each holds at most one adapter; registering replaces it. Callers ask
// the getter at every use and keep no copy of the adapter.
class PortRegistry {
 public:
  void setStorageAdapter(std::shared_ptr<StoragePort> adapter) { storage_ = std::move(adapter); }
  void setAIGateway(std::shared_ptr<AIGatewayPort> adapter) { ai_ = std::move(adapter); }
  void setToolchainAdapter(std::shared_ptr<ToolchainPort> adapter) {
    toolchain_ = std::move(adapter);
  }
  void setUpdaterAdapter(std::shared_ptr<UpdaterPort> adapter) { updater_ = std::move(adapter); }
  void setDbClient(std::shared_ptr<DbClient> client) { db_ = std::move(client); }
  void setCredentialStore(std::shared_ptr<CredentialPort> adapter) {
    credentials_ = std::move(adapter);
  }

  // Each getter throws PortNotSet with its fixed message when its slot is empty.
  StoragePort& getStorage() const;
  AIGatewayPort& getAIGateway() const;
  ToolchainPort& getToolchain() const;
  UpdaterPort& getUpdater() const;
  DbClient& getDbClient() const;
  CredentialPort& getCredentials() const;

 private:
  std::shared_ptr<StoragePort> storage_;
  std::shared_ptr<AIGatewayPort> ai_;
  std::shared_ptr<ToolchainPort> toolchain_;
  std::shared_ptr<UpdaterPort> updater_;
  std::shared_ptr<DbClient> db_;
  std::shared_ptr<CredentialPort> credentials_;
};

}  // namespace wirelet::ports
