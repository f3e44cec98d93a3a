#pragma once

#include <memory>

#include "base/event_loop.h"
#include "ports/http.h"

namespace wirelet::platform {

// HTTP over libcurl: one worker thread per exchange, TLS verification on, redirects followed only
// to https://. What the worker receives is handed to the UI thread through the event loop, in
// order; the worker never touches anything else.
class CurlHttpClient final : public ports::HttpClient {
 public:
  explicit CurlHttpClient(base::EventLoop& loop);
  // Exchanges still running end by themselves; their reports are dropped.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::shared_ptr<ports::HttpExchange> send(ports::HttpRequest request,
                                            ports::HttpHandlers handlers) override;

  struct Gate;

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace wirelet::platform
