#pragma once

#include <expected>
#include <iosfwd>
#include <span>
#include <map>
#include <optional>
#include <string>

#include "host/run_sketch.h"

namespace wirelet::app {

struct SimulateOptions {
  double seconds = 5;          // simulated time to run
  std::map<int, int> analog;   // analog pin (54–69) → reading (0–1023)
};

// The words after `simulate`, or why they are wrong.
std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args);

// An analog pin named as on the board ("A0"–"A15") or by its number (54–69).
std::optional<int> analogPin(const std::string& name);

// `wirelet simulate`: compiles the sketch on `in` for the Mega, runs it on the simulated board for
// `seconds` of simulated time as fast as the machine allows, and prints one JSON line per event:
// {"ms", "pin", "level"}, {"ms", "pin", "duty"}, {"ms", "serial"}, and last {"ms", "end"}. A
// compile error: the compiler's lines on `err`, exit 1.
int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup = {});

}  // namespace wirelet::app
