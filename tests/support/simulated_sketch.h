#pragma once
// A sketch compiled with the real compiler and loaded into a simulated board, and what it did.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/avr_simulator.h"
#include "host/run_sketch.h"
#include "support/scratch_dir.h"

namespace wirelet::testing {

// One build folder for every test, so the Arduino core is compiled once.
inline const host::ToolchainSetup& setup() {
  static const wirelet::testing::ScratchDir scratch("wirelet-sim-test");
  static const host::ToolchainSetup value = [] {
    host::ToolchainSetup s;
    s.folder = scratch.path() / "wirelet_sketch";
    s.compileLimit = std::chrono::minutes(5);
    return s;
  }();
  return value;
}

// Built for the board `fqbn` and loaded into its microcontroller, `mcu`: the Mega by default.
inline std::unique_ptr<device::AvrSimulator> compiled(const std::string& code,
                                                      const std::string& fqbn = "arduino:avr:mega",
                                                      const std::string& mcu = "atmega2560") {
  const auto build = host::compile_for_simulation(code, fqbn, setup());
  if (!build) {
    ADD_FAILURE() << build.error();
    return nullptr;
  }
  auto board = device::AvrSimulator::load(build->elf, mcu);
  if (!board) ADD_FAILURE() << board.error();
  return board ? std::move(*board) : nullptr;
}

struct Record {
  std::vector<device::PinChange> pins;
  std::vector<std::pair<double, std::string>> serial;
  device::RunCallbacks callbacks() {
    return {[this](const device::PinChange& c) { pins.push_back(c); },
            [this](double ms, const std::string& line) { serial.emplace_back(ms, line); }};
  }
  // The pin's levels as it changed them: (ms, 0 or 1).
  std::vector<std::pair<double, int>> levels(int pin) const {
    std::vector<std::pair<double, int>> out;
    for (const device::PinChange& c : pins)
      if (c.pin == pin && c.level) out.emplace_back(c.ms, *c.level);
    return out;
  }
  // The pin's brightness as PWM duty: a plain level counts as 0 or 255.
  std::vector<std::pair<double, int>> duty(int pin) const {
    std::vector<std::pair<double, int>> out;
    for (const device::PinChange& c : pins)
      if (c.pin == pin) out.emplace_back(c.ms, c.duty ? *c.duty : (c.level.value_or(0) ? 255 : 0));
    return out;
  }
};

inline device::Ending runFor(device::AvrSimulator& board, Record& record, double seconds) {
  return board.run({.realTime = false, .seconds = seconds}, record.callbacks());
}

}  // namespace wirelet::testing
