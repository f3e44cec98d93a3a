#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/event_loop.h"
#include "ports/http.h"
#include "relay/provider_stream.h"

namespace wirelet::relay {

// Why a call failed. `status` is the provider's HTTP status when it refused the request before
// streaming (0 otherwise); `started` tells whether events had begun to flow.
struct RelayFailure {
  int status = 0;
  std::string message;
  ports::ChatFailure kind = ports::ChatFailure::other;
  bool started = false;
  bool timedOut = false;
};

struct RelayHandlers {
  // The provider accepted the request; events follow.
  std::function<void()> onStart;
  std::function<void(RelayEvent)> onEvent;
  // Once, last: nothing on success, else why it failed.
  std::function<void(std::optional<RelayFailure>)> onEnd;
};

// One streamed exchange with a provider.
class RelayCall {
 public:
  virtual ~RelayCall() = default;
  // Gives the call up: no handler runs after this, and the provider's connection is dropped.
  virtual void cancel() = 0;
  // Stops reading the provider's answer (true) until resumed (false).
  virtual void pause(bool paused) = 0;
};

// Sends `prompt` to `target` and translates its stream as it arrives. The call fails with a
// time-out once `limit` has passed. Handlers run on `loop`'s thread, as the HTTP client reports.
std::shared_ptr<RelayCall> startRelayCall(base::EventLoop& loop, ports::HttpClient& http,
                                          const ProviderPrompt& prompt,
                                          const ProviderTarget& target, RelayHandlers handlers,
                                          std::chrono::milliseconds limit);

// What a failure says when the provider could not be reached at all.
std::string unreachableText(const ProviderTarget& target, const std::string& detail);

}  // namespace wirelet::relay
