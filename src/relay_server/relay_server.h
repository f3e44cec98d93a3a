#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/providers.h"
#include "relay_server/curl_multi_http.h"
#include "relay_server/libevent_loop.h"
#include "relay_server/limits.h"

namespace wirelet::relay_server {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8787;
  // The relay's own AI, for requests that bring no provider of their own.
  std::optional<relay::ProviderChoice> builtIn;
  relay::BaseUrlLookup baseUrls;
  LimitSettings limits;
  std::string redisUrl;  // empty: limits kept in this process
  int maxStreams = 2000;                       // open streams, all clients together
  int ownStreamsPerClient = 16;  // open streams per client address with a provider of its own
  // Open connections; fewer when the file limit would not hold them (each stream also needs a
  // connection to its provider).
  int maxConnections = 4096;
  std::size_t maxHeaders = 16 * 1024;
  // A request's head and body must have arrived this long after the connection opened (or after
  // the previous answer on it ended).
  std::chrono::milliseconds requestLimit{30'000};
  // While a client has more than `clientBacklog` bytes of its answer unread, the provider is not
  // read; a client that stays that far behind for `slowClientLimit` loses the answer.
  std::size_t clientBacklog = 256 * 1024;
  std::chrono::milliseconds slowClientLimit{30'000};
  std::chrono::milliseconds providerLimit{240'000};
  std::chrono::milliseconds shutdownGrace{30'000};
  bool trustProxy = false;  // take the client address from X-Forwarded-For
  std::size_t maxBody = 1024 * 1024;
};

// The tutor relay: POST /api/chat and GET /healthz on one event loop. Every open stream is a
// provider transfer on libcurl's multi interface; nothing is kept between requests.
class RelayServer {
 public:
  RelayServer(LibeventLoop& loop, ServerConfig config, std::function<void(const std::string&)> log);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds the listening socket; the port actually bound (useful with port 0).
  std::expected<int, std::string> listen();
  // Stops accepting; open streams may finish until the grace period ends; the rest get an error
  // event saying the relay is stopping, and once every answer has been written the loop stops.
  void shutDown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wirelet::relay_server
