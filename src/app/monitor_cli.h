#pragma once

#include <expected>
#include <iosfwd>
#include <span>
#include <string>

namespace wirelet::app {

struct MonitorArgs {
  std::string port;
  unsigned baud = 9600;
};
// The words after `monitor` (PORT, then an optional --baud N), or why they are wrong.
std::expected<MonitorArgs, std::string> readMonitorArgs(std::span<const std::string> args);

// `wirelet monitor PORT --baud N`: prints each line the board on `port` sends to `out` as it
// arrives and sends each line read from `in` to the board (ending in "\n"), until the board goes
// away (one line on `err`, exit 1) or the process is interrupted. A port that cannot be opened:
// one line on `err` (how a grown-up allows it, when permission is the cause), exit 1.
int runMonitor(const std::string& port, unsigned baud, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace wirelet::app
