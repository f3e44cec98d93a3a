#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "relay/provider_stream.h"
#include "relay/providers.h"

namespace wirelet::relay {

// One request to the relay: the tutor's prompt, tool mode (a non-empty `tools`) or plain mode,
// and the caller's own provider when it sent one.
struct RelayRequest {
  ProviderPrompt prompt;
  bool toolMode = false;
  std::optional<ProviderChoice> own;
};

// Reads a request body; bad input is an error naming the field ("messages[2].role must be
// \"user\" or \"assistant\""). An unknown provider is an error of its own kind.
struct RequestError {
  std::string message;
  bool unknownProvider = false;
};
std::expected<RelayRequest, RequestError> parseRelayRequest(std::string_view body);

// The tool-mode lines: {"t":"text","v":…}, {"t":"tool","name":…,"args":…} and
// {"t":"error","v":…,"kind":…}, each ended by a line feed.
std::string eventLine(const RelayEvent& event);
std::string errorLine(std::string_view message, ports::ChatFailure kind);

// An error response body: {"error": message, "kind": kind}.
std::string errorBody(std::string_view message, ports::ChatFailure kind);

}  // namespace wirelet::relay
