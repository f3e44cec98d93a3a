#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wirelet::base {

// A serial port a board could be uploaded through, as the host reports it.
struct PortInfo {
  std::string address;
  std::string label;
  std::optional<std::string> board;
  std::optional<std::string> fqbn;

  bool operator==(const PortInfo&) const = default;
};

// One build (and, with a port, flash) of a sketch.
// How a build's failure text starts when no tools for the board are installed.
inline constexpr std::string_view kToolchainMissing = "arduino-cli not found";

struct RunRequest {
  std::string code;
  std::string fqbn;
  std::string core;
  std::optional<std::string> coreIndexUrl;
  std::optional<std::string> port;  // none or empty: compile only
};

}  // namespace wirelet::base
