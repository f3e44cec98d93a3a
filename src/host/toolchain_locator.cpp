/*
 * Chooses which arduino-cli a build starts and tests whether a program can be run. The choice only
 * needs a candidate to exist; run_sketch then passes it to programFound, whose answer decides
 * between arduino-cli and the AVR tools. Nothing is cached, so a newly installed tool is found on
 * the next call.
 */
#include "host/toolchain_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace wirelet::host {

std::vector<std::filesystem::path> arduinoCliCandidates(
    const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates;
  if (executable && executable->has_parent_path())
    candidates.push_back(executable->parent_path() / "arduino-cli");
  candidates.emplace_back("/opt/homebrew/bin/arduino-cli");
  candidates.emplace_back("/usr/local/bin/arduino-cli");
  return candidates;
}

std::string firstExistingArduinoCli(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat info;
    // stat follows symlinks, so a dangling link is skipped.
    if (::stat(candidate.c_str(), &info) == 0) return base::lossyUtf8(candidate.native());
  }
  return "arduino-cli";
}

bool programFound(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> currentExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a readable /proc link, the candidate beside the executable is simply left out.
  if (error) return std::nullopt;
  return path;
}

std::string arduino_cli() {
  return firstExistingArduinoCli(arduinoCliCandidates(currentExecutable()));
}

}  // namespace wirelet::host
