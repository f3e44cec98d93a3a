#pragma once

#include "base/event_loop.h"
#include "ports/ports.h"

namespace wirelet::ports {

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
