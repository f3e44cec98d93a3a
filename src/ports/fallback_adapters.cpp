/*
 * Answers requests with an empty or failed result, posted to the event loop instead of called from
 * inside the method. Finding no ports or no update is a success with nothing in it, while `run`
 * and `streamChat` end in an error.
 */
#include "ports/fallback_adapters.h"

namespace wirelet::ports {

void FallbackToolchainAdapter::listPorts(Done<std::vector<PortInfo>> done) {
  loop_.post([done = std::move(done)] { done(std::vector<PortInfo>{}); });
}

void FallbackToolchainAdapter::run(RunRequest, Done<std::string> done) {
  loop_.post([done = std::move(done)] { done(std::unexpected("toolchain-unavailable")); });
}

void FallbackUpdaterAdapter::check(Done<std::optional<UpdateOffer>> done) {
  loop_.post([done = std::move(done)] { done(std::optional<UpdateOffer>{}); });
}

void UnavailableAIGateway::streamChat(
    ChatRequest, std::function<void(const std::string&)>,
    std::function<void(std::expected<ChatResult, ChatError>)> done) {
  loop_.post([done = std::move(done)] {
    done(std::unexpected(ChatError{"Error", "the tutor is not connected in this build"}));
  });
}

}  // namespace wirelet::ports
