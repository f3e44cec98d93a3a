#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/event_loop.h"
#include "ports/http.h"
#include "ports/ports.h"
#include "relay/providers.h"

namespace wirelet::relay {

// Reads the parent's stored choice afresh at every call; none when nothing usable is stored.
using ChoiceSource = std::function<std::optional<ProviderChoice>()>;

// The tutor's AI gateway without a relay server: each call goes straight from this computer to
// the provider the parent chose, with the parent's key. It answers like the relay client does
// (the whole text so far to `onText`; tool calls in arrival order; an error named "AbortError"
// after kAbortAfter), and fails at once, without touching the network, when no AI is chosen.
class DirectChatGateway final : public ports::AIGatewayPort {
 public:
  static constexpr std::chrono::milliseconds kAbortAfter{245'000};

  DirectChatGateway(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                    ChoiceSource choice, BaseUrlLookup baseUrls);

  void streamChat(
      ports::ChatRequest request, std::function<void(const std::string&)> onText,
      std::function<void(std::expected<ports::ChatResult, ports::ChatError>)> done) override;

 private:
  base::EventLoop& loop_;
  std::shared_ptr<ports::HttpClient> http_;
  ChoiceSource choice_;
  BaseUrlLookup baseUrls_;
};

// The message of a call made with nothing chosen.
inline constexpr std::string_view kNoProviderChosen = "no AI provider has been chosen yet";

// The app's override of a provider's base address: WIRELET_PROVIDER_BASE_URL_<ID> from the
// environment, taken only when it is a loopback address (tests and development).
std::optional<std::string> loopbackBaseUrlFromEnvironment(std::string_view upperId);

}  // namespace wirelet::relay
