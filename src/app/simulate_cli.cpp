#include "app/simulate_cli.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "device/mega_simulator.h"

namespace wirelet::app {

namespace {

using Json = nlohmann::ordered_json;

// Simulated time to a tenth of a millisecond, the simulation's own resolution.
double tenths(double ms) { return std::round(ms * 10) / 10; }

void print(std::ostream& out, const Json& event) {
  out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

std::optional<int> analogPin(const std::string& name) {
  try {
    std::size_t used = 0;
    if (name.size() >= 2 && (name[0] == 'A' || name[0] == 'a')) {
      const int index = std::stoi(name.substr(1), &used);
      if (used + 1 == name.size() && index >= 0 && index < 16) return device::kFirstAnalogPin + index;
      return std::nullopt;
    }
    const int pin = std::stoi(name, &used);
    if (used == name.size() && pin >= device::kFirstAnalogPin && pin < device::kMegaPins) return pin;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args) {
  SimulateOptions read;
  for (std::size_t next = 0; next < args.size(); next += 2) {
    const std::string& flag = args[next];
    if (next + 1 >= args.size()) return std::unexpected("simulate: " + flag + " needs a value");
    const std::string& value = args[next + 1];
    if (flag == "--board") {
      if (value != "mega")
        return std::unexpected("simulate: only the Mega has a virtual board (--board mega)");
    } else if (flag == "--seconds") {
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(seconds > 0) || seconds > 3600)
        return std::unexpected("simulate: --seconds needs a number of seconds above 0 (at most 3600)");
      read.seconds = seconds;
    } else if (flag == "--analog") {
      const auto equals = value.find('=');
      const auto pin = analogPin(value.substr(0, equals));
      int reading = -1;
      try {
        std::size_t used = 0;
        if (equals != std::string::npos) reading = std::stoi(value.substr(equals + 1), &used);
        if (used != value.size() - equals - 1) reading = -1;
      } catch (const std::exception&) {
      }
      if (!pin || reading < 0 || reading > 1023)
        return std::unexpected(
            "simulate: --analog takes PIN=VALUE, PIN A0–A15 (or 54–69), VALUE 0–1023");
      read.analog[*pin] = reading;
    } else {
      return std::unexpected("unexpected argument '" + flag + "' after simulate");
    }
  }
  return read;
}

int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup) {
  const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto compiled = host::compile_for_simulation(code, "arduino:avr:mega", setup);
  if (!compiled) {
    err << compiled.error() << '\n';
    return 1;
  }
  auto board = device::MegaSimulator::load(compiled->elf);
  if (!board) {
    err << "wirelet: " << board.error() << '\n';
    return 1;
  }
  for (const auto& [pin, reading] : options.analog) (*board)->setAnalog(pin, reading);
  const device::RunCallbacks callbacks{
      [&](const device::PinChange& change) {
        if (!change.level && !change.duty) return;  // back to an input: nothing to print
        Json event = {{"ms", tenths(change.ms)}, {"pin", change.pin}};
        if (change.level) event["level"] = *change.level;
        if (change.duty) event["duty"] = *change.duty;
        print(out, event);
      },
      [&](double ms, const std::string& line) {
        print(out, {{"ms", tenths(ms)}, {"serial", base::lossyUtf8(line)}});
      }};
  const device::Ending ending = (*board)->run({.realTime = false, .seconds = options.seconds}, callbacks);
  print(out, {{"ms", tenths((*board)->simulatedMs())}, {"end", device::endingText(ending)}});
  if (ending == device::Ending::crashed)
    err << "wirelet: the simulated board stopped after " << tenths((*board)->simulatedMs())
        << " ms: " << device::endingText(ending) << '\n';
  out.flush();
  return 0;
}

}  // namespace wirelet::app
