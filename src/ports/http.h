#pragma once

#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wirelet::ports {

// One HTTP request. The body is sent as given; an empty body with "GET" sends none.
struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What an exchange reports, in this order, on the UI thread's event loop: the status once the
// response head has arrived, the body piece by piece as it arrives, then the end (success, or the
// network's error text). A connection that fails before any response reports only the end.
struct HttpHandlers {
  std::function<void(int status)> onStatus;
  std::function<void(std::string_view piece)> onBody;
  std::function<void(std::expected<void, std::string>)> onEnd;
  // The body's size as the response head declares it, just before onStatus; not called when the
  // head declares none.
  std::function<void(std::uint64_t bytes)> onDeclaredSize = nullptr;
};

// An exchange in flight.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // Gives the exchange up: no handler is called after this returns, and the connection is
  // dropped soon after. Cancelling an ended exchange does nothing.
  virtual void cancel() = 0;
  // Stops reading the response (true) until resumed (false), so a slow reader of the body holds
  // the sender back rather than filling memory. Clients that cannot pause ignore it.
  virtual void pause(bool) {}
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts `request`. Only https:// addresses are reached, and http:// on loopback; anything else
  // ends at once with an error, without touching the network.
  virtual std::shared_ptr<HttpExchange> send(HttpRequest request, HttpHandlers handlers) = 0;
};

}  // namespace wirelet::ports
