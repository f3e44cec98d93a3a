/*
 * Turns chat failures into names and back through one table, and HTTP statuses into failures;
 * whatever matches nothing becomes `other`.
 */
#include <array>
#include <utility>

#include "ports/ports.h"

namespace wirelet::ports {

namespace {
constexpr std::array<std::pair<ChatFailure, std::string_view>, 5> kNames{{
    {ChatFailure::other, "other"},
    {ChatFailure::network, "network"},
    {ChatFailure::auth, "auth"},
    {ChatFailure::busy, "busy"},
    {ChatFailure::noProvider, "noProvider"},
}};
}  // namespace

std::string_view chatFailureName(ChatFailure kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  return "other";
}

ChatFailure chatFailureFromName(std::string_view name) {
  for (const auto& [k, text] : kNames)
    if (text == name) return k;
  return ChatFailure::other;
}

// Timeouts, rate limits and server errors count as busy: 429 and 503 give busy, 403 gives auth,
// and 404 falls through to other.
ChatFailure chatFailureFromStatus(int status) {
  if (status == 401 || status == 403) return ChatFailure::auth;
  if (status == 408 || status == 429 || status >= 500) return ChatFailure::busy;
  return ChatFailure::other;
}

}  // namespace wirelet::ports
