#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "relay_server/libevent_loop.h"

namespace wirelet::relay_server {

struct LimitSettings {
  int requestsPerMinute = 20;  // per client address
  int streamsPerClient = 2;    // open streams per client address
  // How long a shared stream slot is held at most if it is never given back (its instance died,
  // or Redis could not be told): longer than any answer lasts.
  std::chrono::seconds slotLease{330};
};

// Whether one more request of a client may use the relay's own AI now.
struct Verdict {
  bool allowed = true;
  int retryAfterSeconds = 0;
  std::string reason;
  std::string ticket = {};  // the slot taken, when allowed: hand it back to release()
};

// The per-client limits of the relay's own AI. Requests are counted in windows of one wall-clock
// minute, so every instance agrees on where a window starts.
class Limiter {
 public:
  virtual ~Limiter() = default;
  // Counts a request of `client` and, when allowed, takes one of its stream slots.
  virtual void admit(const std::string& client, std::function<void(Verdict)> done) = 0;
  // Gives back the stream slot `ticket` of an admitted request.
  virtual void release(const std::string& client, const std::string& ticket) = 0;
};

// Limits kept in this process.
std::unique_ptr<Limiter> memoryLimiter(LimitSettings settings);

// Limits shared by every instance through Redis at `url` (redis://host:port[/db]). While Redis
// cannot be reached, or leaves a command unanswered past `commandLimit`, the limits are kept in
// this process instead (logged at most once a second) and the connection is made afresh. Each
// open stream is a slot of its own in Redis, with a lease: a slot that may have been taken or
// kept while Redis was out of reach is given back as soon as it answers again, and any slot
// nobody gives back lapses with its lease, so the counts always come back to the truth.
std::expected<std::unique_ptr<Limiter>, std::string> redisLimiter(
    LibeventLoop& loop, const std::string& url, LimitSettings settings,
    std::function<void(const std::string&)> log,
    std::chrono::milliseconds commandLimit = std::chrono::milliseconds(500));

// Seconds since the epoch, and what is left of the current minute.
long long epochSeconds();

}  // namespace wirelet::relay_server
