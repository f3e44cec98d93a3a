#pragma once

#include <expected>
#include <iosfwd>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/run_sketch.h"

namespace wirelet::app {

using Json = nlohmann::ordered_json;

// A button held down from `from` to `to` milliseconds of simulated time.
struct HeldButton {
  std::string part;
  double from = 0, to = 0;
};

struct SimulateOptions {
  double seconds = 5;          // simulated time to run
  std::map<int, int> analog;   // analog pin (54–69) → reading (0–1023)
  std::string circuitFile;     // --circuit: the circuit wired to the board ("" for none)
  std::vector<HeldButton> holds;          // --hold PART=FROM-TO
  std::map<std::string, std::string> sets;  // --set PART=VALUE, VALUE as the part takes it
  std::vector<std::pair<double, std::string>> serialIn;  // --serial-in TEXT@MS: ms, text + "\n"
  // Given by the program rather than the command line: the circuit itself (instead of a file),
  // and inputs set later in the run (ms, part, value as --set takes it).
  std::optional<Json> circuit;
  std::string elf;  // a sketch already built for the simulated Mega: standard input is not read
  std::vector<std::tuple<double, std::string, std::string>> setsLater;
};

// The words after `simulate`, or why they are wrong.
std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args);

// An analog pin named as on the board ("A0"–"A15") or by its number (54–69).
std::optional<int> analogPin(const std::string& name);

// `wirelet simulate`: compiles the sketch on `in` for the Mega, runs it on the simulated board for
// `seconds` of simulated time as fast as the machine allows, and prints one JSON line per event:
// {"ms", "pin", "level"}, {"ms", "pin", "duty"}, {"ms", "serial"}, and last {"ms", "end"}. With a
// circuit, also a line whenever what a part shows changes: {"ms", "part", "glow"} (0–1) for an
// LED, {"ms", "part", "sound"} for a buzzer, {"ms", "part", "pitch"} (Hz, 0 when silent) for a
// piezo; its buttons held and sliders set as asked. A compile
// error: the compiler's lines on `err`, exit 1; a circuit that does not validate (or a part that
// is not its button or slider): the reasons on `err`, exit 2.
int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup = {});

}  // namespace wirelet::app
