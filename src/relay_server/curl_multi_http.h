#pragma once

#include <curl/curl.h>

#include <memory>

#include "ports/http.h"
#include "relay_server/libevent_loop.h"

namespace wirelet::relay_server {

// HTTP for many streams at once on one thread: libcurl's multi interface driven by the relay's
// libevent loop. Handlers run on that loop, straight from curl's callbacks. Any address is
// reached (the operator chooses the providers' addresses); TLS verification stays on.
class CurlMultiHttpClient final : public ports::HttpClient {
 public:
  explicit CurlMultiHttpClient(LibeventLoop& loop);
  ~CurlMultiHttpClient() override;
  CurlMultiHttpClient(const CurlMultiHttpClient&) = delete;
  CurlMultiHttpClient& operator=(const CurlMultiHttpClient&) = delete;

  std::shared_ptr<ports::HttpExchange> send(ports::HttpRequest request,
                                            ports::HttpHandlers handlers) override;

  // Transfers in flight.
  std::size_t active() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wirelet::relay_server
