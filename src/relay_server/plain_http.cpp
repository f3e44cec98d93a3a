#include "relay_server/plain_http.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/http.h>
#include <event2/http_struct.h>
#include <event2/keyvalq_struct.h>
#include <event2/util.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "base/js_text.h"
#include "base/utf8.h"

namespace wirelet::relay_server {

namespace {

std::string statusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Error";
  }
}

}  // namespace

void sendJson(evhttp_request* req, int status, const std::string& body, int retryAfter) {
  evkeyvalq* headers = evhttp_request_get_output_headers(req);
  evhttp_add_header(headers, "Content-Type", "application/json");
  evhttp_add_header(headers, "Cache-Control", "no-store");
  if (retryAfter > 0) evhttp_add_header(headers, "Retry-After", std::to_string(retryAfter).c_str());
  evbuffer* buffer = evbuffer_new();
  evbuffer_add(buffer, body.data(), body.size());
  evhttp_send_reply(req, status, statusText(status).c_str(), buffer);
  evbuffer_free(buffer);
}

std::string clientAddress(evhttp_request* req, bool trustProxy) {
  if (trustProxy) {
    if (const char* forwarded =
            evhttp_find_header(evhttp_request_get_input_headers(req), "X-Forwarded-For")) {
      // The proxy in front appends the address it saw last.
      std::string_view list = forwarded;
      const auto comma = list.rfind(',');
      std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
      last = base::jsTrim(last);
      if (!last.empty()) return std::string(last);
    }
  }
  char* address = nullptr;
  ev_uint16_t port = 0;
  evhttp_connection_get_peer(evhttp_request_get_connection(req), &address, &port);
  return address ? address : "unknown";
}

// Answers go out in small pieces that must not wait for the client's acknowledgements.
void sendAtOnce(evhttp_request* req) {
  bufferevent* connection = evhttp_connection_get_bufferevent(evhttp_request_get_connection(req));
  const evutil_socket_t fd = connection ? bufferevent_getfd(connection) : -1;
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// What makes a request's length ambiguous, which the server's parser would settle one way and a
// proxy in front of it perhaps another: a second Content-Length, or a header name with a space
// in it ("Transfer-Encoding :"), which the parser keeps as some other header.
std::optional<std::string> ambiguousHead(evhttp_request* req) {
  int lengths = 0;
  for (const evkeyval* header = evhttp_request_get_input_headers(req)->tqh_first; header != nullptr;
       header = header->next.tqe_next) {
    const std::string_view name = header->key;
    if (name.find_first_of(" \t") != std::string_view::npos)
      return "a header name must not hold spaces: \"" + std::string(base::prefixWithin(name, 40)) + "\"";
    if (evutil_ascii_strcasecmp(header->key, "Content-Length") == 0 && ++lengths > 1)
      return std::string("a request has one Content-Length");
  }
  return std::nullopt;
}

}  // namespace wirelet::relay_server
