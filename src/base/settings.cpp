/*
 * Decides which addresses a URL setting may name. An environment variable of the setting's name
 * replaces the built-in URL only if its host is loopback, and whichever URL results must be https,
 * or http on loopback. The checks work on the text alone, with no name lookup.
 */
#include "base/settings.h"

#include <cstdlib>

namespace wirelet::base {

namespace {
std::string_view hostOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  auto rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Whatever stands before the last @ is user information, not host: localhost@other:80 yields
  // other.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // An IPv6 host has colons of its own, so it is cut at the closing bracket: [::1]:80 yields ::1.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string_view{} : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find(':'));
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isIpv4Loopback(std::string_view host) {
  // 127.a.b.c with four decimal parts in range.
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    const auto end = host.find('.', i);
    const auto part =
        host.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    // Refuses doubled and trailing dots, and keeps `value` at 999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return parts == 4;
}
}  // namespace

bool isLoopbackUrl(std::string_view url) {
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) return false;
  const auto host = hostOf(url);
  return host == "localhost" || host == "::1" || isIpv4Loopback(host);
}

bool isPermittedUrl(std::string_view url) {
  return startsWithNoCase(url, "https://") ||
         (startsWithNoCase(url, "http://") && isLoopbackUrl(url));
}

std::expected<std::string, std::string> resolveUrlSetting(const char* name,
                                                          std::string_view builtIn) {
  std::string url(builtIn);
  // An empty variable counts as unset; one that is set but not loopback is an error, not a
  // fallback to the built-in URL.
  if (const char* env = std::getenv(name); env != nullptr && *env != '\0') {
    if (!isLoopbackUrl(env))
      return std::unexpected(std::string(name) +
                             " may only point at a loopback address at run time");
    url = env;
  }
  if (isPermittedUrl(url)) return url;
  return std::unexpected(std::string(name) +
                         " must be an https:// address (http:// only on loopback)");
}

}  // namespace wirelet::base
