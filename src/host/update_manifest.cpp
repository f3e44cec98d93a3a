/*
 * Decides whether the release server's answer offers this build something newer. readManifest
 * checks the HTTP status, then the JSON fields, and only at the end compares the offered version
 * with the running one through parseSemver and compareSemver. A malformed manifest is therefore
 * reported even when its version would not have been newer. The helpers work on string views and
 * signal bad input by an empty optional or false, which readManifest turns into messages.
 */
#include "host/update_manifest.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "base/js_text.h"
#include "base/utf8.h"

namespace wirelet::host {

namespace {

// A value from the server as an error shows it: its start only, however long it is.
std::string shownValue(const std::string& value) {
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return value;
  return std::string(base::prefixWithin(value, kShown)) + "… (" + std::to_string(value.size()) +
         " characters)";
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "0" and "10" but not "01", and gives none for a number that does not fit in 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifierChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Gives one part more than there are separators, keeping empty ones: "1..2" becomes "1", "" and
// "2". The callers rely on this to reject stray dots, since an empty part fails their checks. The
// parts point into the text passed in.
std::vector<std::string_view> split(std::string_view s, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t to = s.find(at, from);
    parts.push_back(s.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
    if (to == std::string_view::npos) return parts;
    from = to + 1;
  }
}

}  // namespace

std::optional<SemVer> parseSemver(std::string_view text) {
  // Build metadata is cut off first because it may itself contain hyphens: in "1.2.3+a-b" the
  // hyphen starts no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split(text.substr(plus + 1), '.'))
      if (!identifierChars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-rc-1.2" has
  // the pre-release parts "rc-1" and "2".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // Without this, "1.0.0-" would pass as the release 1.0.0, since an empty pre stands for no
    // pre-release below.
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  SemVer version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = numeric(core[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (!pre.empty()) {
    for (std::string_view part : split(pre, '.')) {
      // An all-digit identifier must also pass numeric, so "rc.01" is refused while "rc.0a" is
      // accepted.
      if (!identifierChars(part) || (isDigits(part) && !numeric(part))) return std::nullopt;
      version.pre.emplace_back(part);
    }
  }
  return version;
}

// Expects versions as parseSemver makes them: the comparison of numeric identifiers depends on
// their having no leading zeros.
int compareSemver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xNum = isDigits(x), yNum = isDigits(y);
    if (xNum && yNum) {
      // Without leading zeros the longer number is the larger one, and equal lengths compare
      // correctly as text: "2" ranks below "11", which plain text order would reverse.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xNum != yNum) {
      return xNum ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the version with more of them ranks higher: alpha is
  // below alpha.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool isRfc3339(std::string_view t) {
  // Reads a fixed-width number, giving -1 when the text is too short or holds a non-digit, so the
  // range checks below also catch malformed fields.
  const auto num = [&](std::size_t at, std::size_t width) -> int {
    if (at + width > t.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  // The length test stands before the first indexing, and the shortest valid form, ending in "Z",
  // has exactly 20 characters. This also keeps t[19] in range further down.
  if (year < 0 || t.size() < 20 || t[4] != '-' || t[7] != '-' || month < 1 || month > 12)
    return false;
  // February is listed with 29 days; the leap-year test then refuses the 29th in other years, such
  // as 1900 but not 2000.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // Second 60 is allowed for leap seconds.
  if (hour < 0 || hour > 23 || t[13] != ':' || minute < 0 || minute > 59 || t[16] != ':' ||
      second < 0 || second > 60)
    return false;
  std::size_t at = 19;
  if (t[at] == '.') {
    const std::size_t digits = at + 1;
    at = digits;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == digits) return false;
  }
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) return at + 1 == t.size();
  if (at >= t.size() || (t[at] != '+' && t[at] != '-')) return false;
  const int offHour = num(at + 1, 2), offMinute = num(at + 4, 2);
  // The offset must be exactly six characters and end the text. Testing that first keeps t[at + 3]
  // in range: for "+08:00" straight after the seconds, at is 19 and the size 25.
  return at + 6 == t.size() && offHour >= 0 && offHour <= 23 && t[at + 3] == ':' &&
         offMinute >= 0 && offMinute <= 59;
}

// Chosen when compiling, so it names the platform the program was built for.
std::string updateTarget() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#elif defined(__i386__)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

std::expected<std::optional<UpdateRelease>, std::string> readManifest(
    int status, std::string_view body, std::string_view runningVersion, std::string_view target) {
  using Json = nlohmann::ordered_json;
  // No content means no update, so the body is not looked at.
  if (status == 204) return std::optional<UpdateRelease>{};
  if (status < 200 || status > 299)
    return std::unexpected("the update server answered HTTP " + std::to_string(status));
  const Json manifest = base::parseJson(body);
  if (!manifest.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  // Gives a pointer into the manifest, valid only while that lives, or null when the key is
  // missing or its value is not a string.
  const auto text = [](const Json& object, const char* key) -> const std::string* {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* version = text(manifest, "version");
  if (version == nullptr) return std::unexpected(std::string("the update manifest has no version"));
  const auto offered = parseSemver(*version);
  if (!offered)
    return std::unexpected("the update manifest's version is not a semantic version: " +
                           shownValue(*version));
  // The date is optional and may be null, but one that is present must be valid. It is only
  // checked, not passed on.
  if (const auto it = manifest.find("pub_date"); it != manifest.end() && !it->is_null()) {
    if (!it->is_string() || !isRfc3339(it->get_ref<const std::string&>()))
      return std::unexpected("the update manifest's pub_date is not an RFC 3339 date: " +
                             shownValue(it->is_string() ? it->get<std::string>() : it->dump()));
  }
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected(std::string("the update manifest has no platforms"));
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("the update manifest has no build for " + std::string(target));
  const std::string* url = text(*entry, "url");
  const std::string* signature = text(*entry, "signature");
  if (url == nullptr || url->empty())
    return std::unexpected("the update manifest's " + std::string(target) + " build has no url");
  if (signature == nullptr || signature->empty())
    return std::unexpected("the update manifest's " + std::string(target) +
                           " build has no signature");
  // A running version that cannot be parsed compares with nothing, so the offer is returned.
  // Otherwise an equal or lower one gives none: 1.4.0 is not replaced by 1.4.0-rc.1.
  const auto running = parseSemver(runningVersion);
  if (running && compareSemver(*offered, *running) <= 0) return std::optional<UpdateRelease>{};
  // The signature is handed on as received; here it was only required to be non-empty.
  return std::optional<UpdateRelease>(UpdateRelease{*version, *url, *signature});
}

}  // namespace wirelet::host
