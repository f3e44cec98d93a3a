#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wirelet::host {

// The new executable inside an update package: a gzip-compressed tar archive gives its regular
// file named "wirelet" (in any folder); any other package is the executable itself.
std::expected<std::string, std::string> executableFromPackage(std::string_view package);

// Puts `content` in place of the executable at `target` in one step: written beside it under a
// temporary name, synced, made executable, then renamed over it. On any failure the old file is
// left as it was and the temporary one removed.
std::expected<void, std::string> replaceExecutable(const std::filesystem::path& target,
                                                   std::string_view content);

// The file this process was started from.
std::filesystem::path runningExecutable();

// Whether `executable` was put in place by the system's package manager — listed among the files
// of Wirelet's package in `dpkgInfo` — or sits where this user cannot replace it. Such a copy is
// updated by the system's software tool, never by itself.
bool installedBySystem(const std::filesystem::path& executable,
                       const std::filesystem::path& dpkgInfo = "/var/lib/dpkg/info");

// Replaces this process by `program` started with `args` (args[0] included). Returns only when
// that fails, with the reason.
std::string restartInto(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace wirelet::host
