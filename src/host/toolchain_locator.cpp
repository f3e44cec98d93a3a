#include "host/toolchain_locator.h"

#include <sys/stat.h>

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
    if (::stat(candidate.c_str(), &info) == 0) return base::lossyUtf8(candidate.native());
  }
  return "arduino-cli";
}

std::optional<std::filesystem::path> currentExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::string arduino_cli() {
  return firstExistingArduinoCli(arduinoCliCandidates(currentExecutable()));
}

}  // namespace wirelet::host
