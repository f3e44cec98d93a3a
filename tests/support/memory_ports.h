#pragma once

#include <map>
#include <stdexcept>
#include <utility>
#include <string>

#include "ports/ports.h"

namespace wirelet::testing {

// A key-value store in memory that counts its writes.
class MemoryStorage final : public ports::StoragePort {
 public:
  std::optional<std::string> getItem(const std::string& key) override {
    const auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void setItem(const std::string& key, const std::string& value) override {
    if (!failWith.empty()) throw std::runtime_error(failWith);
    ++writes;
    items[key] = value;
  }
  void removeItem(const std::string& key) override {
    if (!failWith.empty()) throw std::runtime_error(failWith);
    ++writes;
    items.erase(key);
  }
  bool watch() override { return std::exchange(recreated, false); }

  std::map<std::string, std::string> items;
  int writes = 0;
  std::string failWith;     // when set, every write fails with this reason (a full disk)
  bool recreated = false;   // the next watch reports a store file made again
};

// A credential store in memory that can be switched off, like a keyring that is not running.
class MemoryCredentials final : public ports::CredentialPort {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(const std::string& name) override {
    if (!running) return std::unexpected("not running");
    const auto it = secrets.find(name);
    if (it == secrets.end()) return std::optional<std::string>{};
    return it->second;
  }
  std::expected<void, std::string> store(const std::string& name, const std::string&,
                                         const std::string& secret) override {
    if (!running) return std::unexpected("not running");
    secrets[name] = secret;
    return {};
  }
  std::expected<void, std::string> erase(const std::string& name) override {
    if (!running) return std::unexpected("not running");
    secrets.erase(name);
    return {};
  }

  std::map<std::string, std::string> secrets;
  bool running = true;
};

}  // namespace wirelet::testing
