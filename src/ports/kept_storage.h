#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ports/ports.h"

namespace wirelet::ports {

// A store in front of another whose writes may fail: a value that could not be written is kept
// in memory (and read from there) until a flush writes it, so nothing made is lost while the
// app runs and a write never throws. `fault()` says why writes are failing.
class KeptStorage final : public StoragePort {
 public:
  explicit KeptStorage(std::shared_ptr<StoragePort> inner) : inner_(std::move(inner)) {}

  std::optional<std::string> getItem(const std::string& key) override;
  void setItem(const std::string& key, const std::string& value) override;
  void removeItem(const std::string& key) override;
  void updateItem(const std::string& key,
                  const std::function<std::string(std::optional<std::string>)>& change) override;
  bool flush() override;
  std::string fault() const override { return fault_; }
  bool watch() override { return inner_->watch(); }

 private:
  // Writes one value (none: removes the key); false, with the reason in fault_, when it fails.
  bool put(const std::string& key, const std::optional<std::string>& value);

  std::shared_ptr<StoragePort> inner_;
  std::map<std::string, std::optional<std::string>, std::less<>> waiting_;  // none: removed
  std::string fault_;
};

}  // namespace wirelet::ports
