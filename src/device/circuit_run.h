#pragma once

// A sketch run on a board's virtual board with a circuit wired to it, as fast as the machine
// allows: what its pins, serial port and parts did, one event at a time, with buttons held and
// sensors set as asked. `wirelet simulate` prints the events; a lesson's goal is judged from them.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"
#include "curriculum/lesson_goal.h"
#include "device/avr_simulator.h"

namespace wirelet::device {

using Json = nlohmann::ordered_json;

// A button held down from `from` to `to` milliseconds of simulated time.
struct HeldButton {
  std::string part;
  double from = 0, to = 0;
};

// What a run is given besides the sketch.
struct CircuitRunInputs {
  double seconds = 5;         // simulated time to run
  std::map<int, int> analog;  // analog pin (the board's numbering) → reading (0–1023)
  std::vector<HeldButton> holds;
  std::map<std::string, std::string> sets;  // part → value, as `simulate --set` takes it
  std::vector<std::tuple<double, std::string, std::string>> setsLater;  // ms, part, value
  std::vector<std::pair<double, std::string>> serialIn;  // ms, text with its line ending
};

// One JSON object per event: {"ms", "pin", "level"}, {"ms", "pin", "duty"}, {"ms", "serial"} (or
// "serial_bytes"), and for a circuit's parts {"ms", "part", "glow" | "sound" | "pitch" | "angle" |
// "speed" | "rgb" | "segments" | "text"}; last {"ms", "end"}.
using RunEvent = std::function<void(const Json&)>;

// A circuit wired to a board's virtual board, its inputs checked, ready to run a sketch.
class CircuitRun {
 public:
  // Checks `circuit` (none: the bare board) against `board` and the inputs against its parts;
  // why not, in a line for the command line.
  static std::expected<CircuitRun, std::string> wire(const curriculum::Board& board,
                                                     std::optional<curriculum::Circuit> circuit,
                                                     CircuitRunInputs inputs);
  CircuitRun(CircuitRun&&) noexcept;
  CircuitRun& operator=(CircuitRun&&) noexcept;
  ~CircuitRun();

  // Loads the sketch's ELF into the board's microcontroller and runs it, reporting each event;
  // how the run ended, or why the sketch could not be loaded.
  std::expected<Ending, std::string> run(const std::filesystem::path& elf, const RunEvent& event);

 private:
  struct Impl;
  explicit CircuitRun(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a sketch built for `board`'s virtual board (`elf`) meets a lesson's goal (`check`,
// as `curriculum::readGoalCheck` reads it) with the lesson's circuit; why it cannot be judged.
std::expected<curriculum::GoalVerdict, std::string> judgeGoal(const std::filesystem::path& elf,
                                                              const curriculum::Board& board,
                                                              const curriculum::Circuit& circuit,
                                                              const Json& check);

}  // namespace wirelet::device
