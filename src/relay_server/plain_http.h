#pragma once

#include <optional>
#include <string>

struct evhttp_request;

namespace wirelet::relay_server {

// What the relay reads of a request's head and how it answers one plainly, apart from the
// streams it answers.

// A JSON answer with its status (and, for a limit, when to ask again).
void sendJson(evhttp_request* req, int status, const std::string& body, int retryAfter = 0);
// Answers go out in small pieces that must not wait for the client's acknowledgements.
void sendAtOnce(evhttp_request* req);
// The client's address: the connection's peer, or behind a trusted proxy the last address it
// added to X-Forwarded-For.
std::string clientAddress(evhttp_request* req, bool trustProxy);
// Why the request's length could be read two ways (two Content-Lengths, a header name with a
// space in it), if it could.
std::optional<std::string> ambiguousHead(evhttp_request* req);

}  // namespace wirelet::relay_server
