#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wirelet::host {

// A semantic version (major.minor.patch, optional pre-release identifiers; build metadata is
// accepted and ignored).
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// None unless `text` is a semantic version as semver.org writes them (no leading zeros, no "v").
std::optional<SemVer> parseSemver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`
// (1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0-beta.2 < 1.0.0-beta.11 < 1.0.0-rc.1 < 1.0.0).
int compareSemver(const SemVer& a, const SemVer& b);

// Whether `text` is an RFC 3339 date and time ("2026-12-15T05:30:00Z", "…+08:00", fractions).
bool isRfc3339(std::string_view text);

// This build's key in the manifest's platforms: operating system, hyphen, processor
// ("linux-x86_64").
std::string updateTarget();

// What the manifest offers this build.
struct UpdateRelease {
  std::string version;
  std::string url;
  std::string signature;  // the minisign signature file, as text or as Base64 of that text
};

// Reads the release server's answer to the manifest request: none when there is no newer
// release (status 204, or a version not above `runningVersion`), the release for `target`, or
// the reason the answer cannot be used.
std::expected<std::optional<UpdateRelease>, std::string> readManifest(
    int status, std::string_view body, std::string_view runningVersion, std::string_view target);

}  // namespace wirelet::host
