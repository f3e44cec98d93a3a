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

#include "curriculum/boards.h"
#include "device/circuit_run.h"
#include "host/run_sketch.h"

namespace wirelet::app {

using Json = nlohmann::ordered_json;

using device::HeldButton;

struct SimulateOptions {
  std::string board;  // a board with a virtual board; "" for the first of the catalogue
  double seconds = 5;          // simulated time to run
  std::map<int, int> analog;   // analog pin (54–69 on the Mega) → reading (0–1023)
  std::string circuitFile;     // --circuit: the circuit wired to the board ("" for none)
  std::vector<HeldButton> holds;          // --hold PART=FROM-TO
  std::map<std::string, std::string> sets;  // --set PART=VALUE, VALUE as the part takes it
  std::vector<std::pair<double, std::string>> serialIn;  // --serial-in TEXT@MS: ms, text + "\n"
  // Inputs set later in the run (ms, part, value as --set takes it): --set PART=VALUE@MS, and
  // a lesson check's inputs.
  std::vector<std::tuple<double, std::string, std::string>> setsLater;
  // Given by the program rather than the command line: the circuit itself (instead of a file).
  std::optional<Json> circuit;
  std::string elf;  // a sketch already built for the board: standard input is not read
};

// The words after `simulate`, or why they are wrong.
std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args);

// An analog pin of `board` named as on the board ("A0"–"A15" on the Mega) or by its number
// (54–69).
std::optional<int> analogPin(const std::string& name, const curriculum::Board& board);

// `wirelet simulate`: compiles the sketch on `in` for the board (the Mega unless told), runs it on the simulated board for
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
