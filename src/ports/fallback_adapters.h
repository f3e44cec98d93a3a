#pragma once

#include "base/event_loop.h"
#include "ports/ports.h"

namespace wirelet::ports {

// Storage when there is no store at all: reads find nothing, writes are dropped.
class NoStorageAdapter final : public StoragePort {
 public:
  std::optional<std::string> getItem(const std::string&) override { return std::nullopt; }
  void setItem(const std::string&, const std::string&) override {}
  void removeItem(const std::string&) override {}
};

// Secrets where no credential store can be reached: nothing is found, nothing can be kept.
class NoCredentialStore final : public CredentialPort {
 public:
  explicit NoCredentialStore(std::string reason) : reason_(std::move(reason)) {}
  std::expected<std::optional<std::string>, std::string> lookup(const std::string&) override {
    return std::unexpected(reason_);
  }
  std::expected<void, std::string> store(const std::string&, const std::string&,
                                         const std::string&) override {
    return std::unexpected(reason_);
  }
  std::expected<void, std::string> erase(const std::string&) override {
    return std::unexpected(reason_);
  }

 private:
  std::string reason_;
};

// Building and flashing where no toolchain can be reached.
class FallbackToolchainAdapter final : public ToolchainPort {
 public:
  explicit FallbackToolchainAdapter(base::EventLoop& loop) : loop_(loop) {}
  bool available() const override { return false; }
  void listPorts(Done<std::vector<PortInfo>> done) override;
  // Always fails with "toolchain-unavailable".
  void run(RunRequest request, Done<std::string> done) override;

 private:
  base::EventLoop& loop_;
};

// Updates where this build cannot update itself: never an offer.
class FallbackUpdaterAdapter final : public UpdaterPort {
 public:
  explicit FallbackUpdaterAdapter(base::EventLoop& loop) : loop_(loop) {}
  bool available() const override { return false; }
  void check(Done<std::optional<UpdateOffer>> done) override;

 private:
  base::EventLoop& loop_;
};

// The tutor where no gateway can be reached: every exchange fails with a plain message.
class UnavailableAIGateway final : public AIGatewayPort {
 public:
  explicit UnavailableAIGateway(base::EventLoop& loop) : loop_(loop) {}
  void streamChat(ChatRequest request, std::function<void(const std::string&)> onText,
                  std::function<void(std::expected<ChatResult, ChatError>)> done) override;

 private:
  base::EventLoop& loop_;
};

}  // namespace wirelet::ports
