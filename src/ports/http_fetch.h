#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/event_loop.h"
#include "ports/http.h"
#include "ports/ports.h"

namespace wirelet::ports {

struct HttpResponse {
  int status = 0;
  std::string body;
};

// One whole exchange: the status and the complete body, within `limit` and `maxBytes`. `what`
// names the exchange in its errors ("the update manifest took too long").
void fetch(base::EventLoop& loop, HttpClient& http, HttpRequest request,
           std::chrono::milliseconds limit, std::size_t maxBytes, const std::string& what,
           Done<HttpResponse> done);

}  // namespace wirelet::ports
