#include "app/simulate_cli.h"

#include <cmath>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "device/virtual_mega.h"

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

int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup) {
  const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto compiled = host::compile_for_simulation(code, "arduino:avr:mega", setup);
  if (!compiled) {
    err << compiled.error() << '\n';
    return 1;
  }
  auto board = device::VirtualMega::load(compiled->elf);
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
