/*
 * Turns the words of `wirelet simulate` into options and carries out the run they describe.
 * readSimulateArgs checks the words, leaning on plainNumber for times and analogPin for pin names,
 * and gives back either options or the reason they are wrong. runSimulate then reads the circuit,
 * wires it to the board with the inputs, compiles the sketch unless a built one is given, and
 * prints events while the board runs. Circuit and inputs come before the compile, so a mistake in
 * them exits 2 before the sketch is read; compile and run errors exit 1.
 */
#include "app/simulate_cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <iterator>
#include <ostream>

#include <nlohmann/json.hpp>

#include "base/bounded_file.h"
#include "base/js_text.h"
#include "curriculum/pinout.h"
#include "device/circuit_run.h"

namespace wirelet::app {

namespace {

using Json = nlohmann::ordered_json;

// A plain decimal number of at most `most`: digits with an optional fraction ("12", "0.5"); no
// sign, exponent, hex, infinity or nan.
std::optional<double> plainNumber(const std::string& text, double most) {
  // Both sides of the first dot need digits, so "12." and ".5" are refused, and "1.2.3" fails
  // because its second part, "2.3", still holds a dot.
  const auto dot = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string::npos ? !digits(text)
                               : !digits(std::string_view(text).substr(0, dot)) ||
                                     !digits(std::string_view(text).substr(dot + 1)))
    return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  // A number too large for a double comes back from strtod as infinity, which this comparison
  // refuses as well.
  if (!(value <= most)) return std::nullopt;
  return value;
}

// A run lasts at most an hour; no moment in it lies later.
constexpr double kMostSeconds = 3600;
// 3600 × 1000 = 3600000, a figure the error texts below spell out by hand: change them together.
constexpr double kMostMs = kMostSeconds * 1000;
constexpr std::size_t kMaxCircuitFile = 1024 * 1024;

// An indent of -1 keeps each event on one line. The replace handler turns bytes that are not valid
// UTF-8, which a sketch may send over serial, into U+FFFD; the default handler would throw in the
// middle of a run.
void print(std::ostream& out, const Json& event) {
  out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

// Reads "A3" as an offset from the first analog pin (54 + 3 = 57 on the Mega) and "57" as the pin
// itself. Both forms must pass isAnalog, so a digital pin's number gives none, as does a name
// without a number, where stoi throws.
std::optional<int> analogPin(const std::string& name, const curriculum::Board& board) {
  const device::McuModel* mcu = device::findMcu(board.simulator);
  if (mcu == nullptr) return std::nullopt;
  try {
    std::size_t used = 0;
    if (name.size() >= 2 && (name[0] == 'A' || name[0] == 'a')) {
      const int index = std::stoi(name.substr(1), &used);
      // stoi stops quietly at the first character it cannot use, so `used` shows whether it read
      // everything: "A3x" gives 1 + 1 against a length of 3 and is refused.
      if (used + 1 == name.size() && index >= 0 && mcu->isAnalog(mcu->firstAnalog + index))
        return mcu->firstAnalog + index;
      return std::nullopt;
    }
    const int pin = std::stoi(name, &used);
    if (used == name.size() && mcu->isAnalog(pin)) return pin;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args) {
  SimulateOptions read;
  std::vector<std::string> analog;  // read once the board is known
  for (std::size_t next = 0; next < args.size(); next += 2) {
    const std::string& flag = args[next];
    static constexpr std::string_view kFlags[] = {"--board", "--seconds", "--analog", "--circuit",
                                                  "--hold", "--serial-in", "--set"};
    // Checked before the value is asked for, so an unknown last word is reported as unexpected and
    // not as lacking a value.
    if (std::find(std::begin(kFlags), std::end(kFlags), flag) == std::end(kFlags))
      return std::unexpected("unexpected argument '" + flag + "' after simulate");
    if (next + 1 >= args.size()) return std::unexpected("simulate: " + flag + " needs a value");
    const std::string& value = args[next + 1];
    if (flag == "--board") {
      const curriculum::Board* board = curriculum::findBoard(value);
      if (board == nullptr || !curriculum::hasVirtualBoard(*board)) {
        std::string with;
        for (const curriculum::Board& b : curriculum::boards())
          if (curriculum::hasVirtualBoard(b)) with += (with.empty() ? "" : ", ") + b.id;
        return std::unexpected("simulate: " +
                               (board ? "the " + board->name + " has no virtual board"
                                      : "no board " + value) +
                               " (boards with one: " + with + ")");
      }
      read.board = board->id;
    } else if (flag == "--seconds") {
      const auto seconds = plainNumber(value, kMostSeconds);
      if (!seconds || !(*seconds > 0))
        return std::unexpected(
            "simulate: --seconds needs a number of seconds above 0 (at most 3600)");
      read.seconds = *seconds;
    } else if (flag == "--analog") {
      analog.push_back(value);
    } else if (flag == "--circuit") {
      read.circuitFile = value;
    } else if (flag == "--hold") {
      // PART=FROM-TO, in milliseconds.
      const auto equals = value.find('='),
                 dash = value.find('-', equals == std::string::npos ? 0 : equals);
      HeldButton hold;
      // The dash is searched from the "=" on, so a part's name may hold one: in
      // "left-button=100-250" the "=" is at 11 and the dash at 15, giving 100 to 250 ms.
      bool good = equals != std::string::npos && equals > 0 && dash != std::string::npos;
      if (good) {
        hold.part = value.substr(0, equals);
        const auto from = plainNumber(value.substr(equals + 1, dash - equals - 1), kMostMs),
                   to = plainNumber(value.substr(dash + 1), kMostMs);
        good = from && to && *to > *from;
        if (good) {
          hold.from = *from;
          hold.to = *to;
        }
      }
      if (!good)
        return std::unexpected(
            "simulate: --hold takes PART=FROM-TO, milliseconds up to 3600000, FROM before TO");
      read.holds.push_back(std::move(hold));
    } else if (flag == "--serial-in") {
      // TEXT@MS: the text may hold "@" itself; the last one starts the time.
      const auto at = value.rfind('@');
      const auto ms = at == std::string::npos ? std::nullopt : plainNumber(value.substr(at + 1), kMostMs);
      if (!ms)
        return std::unexpected(
            "simulate: --serial-in takes TEXT@MS, MS the milliseconds when it is sent (up to 3600000)");
      read.serialIn.emplace_back(*ms, value.substr(0, at) + "\n");
    } else if (flag == "--set") {
      // What VALUE may be depends on the part: the circuit says, once it is read.
      // PART=VALUE from the start; PART=VALUE@MS from that moment on (repeatable).
      const auto equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        return std::unexpected("simulate: --set takes PART=VALUE or PART=VALUE@MS");
      std::string part = value.substr(0, equals), set = value.substr(equals + 1);
      if (const auto at = set.rfind('@'); at != std::string::npos) {
        const auto ms = plainNumber(set.substr(at + 1), kMostMs);
        // The last "@" starts the time: "lamp=5@2000" is kept as 2000, "lamp" and "5", while
        // "lamp=@2000" has no value left and is refused.
        if (!ms || at == 0)
          return std::unexpected("simulate: --set " + value +
                                 ": after @ come the milliseconds when it is set (up to 3600000)");
        read.setsLater.emplace_back(*ms, std::move(part), set.substr(0, at));
      } else {
        read.sets[std::move(part)] = std::move(set);
      }
    } else {
      // Reached only by a flag that is listed in kFlags but has no branch above, so a new flag
      // needs both.
      return std::unexpected("unexpected argument '" + flag + "' after simulate");
    }
  }
  const curriculum::Board& board = curriculum::boardById(read.board);
  for (const std::string& value : analog) {
    const auto equals = value.find('=');
    const auto pin = analogPin(value.substr(0, equals), board);
    int reading = -1;
    try {
      std::size_t used = 0;
      if (equals != std::string::npos) reading = std::stoi(value.substr(equals + 1), &used);
      // Text after the number spoils the reading: for "A0=512x" stoi uses 3 of the 4 characters
      // behind the "=". Without an "=" the reading is still -1, so the check below refuses it
      // either way.
      if (used != value.size() - equals - 1) reading = -1;
    } catch (const std::exception&) {
    }
    if (!pin || reading < 0 || reading > 1023) {
      const device::McuModel& mcu = *device::findMcu(board.simulator);
      const int count = mcu.pins - mcu.firstAnalog;
      return std::unexpected("simulate: --analog takes PIN=VALUE, PIN A0–A" +
                             std::to_string(count - 1) + " (or " + std::to_string(mcu.firstAnalog) +
                             "–" + std::to_string(mcu.pins - 1) + "), VALUE 0–1023");
    }
    read.analog[*pin] = reading;
  }
  return read;
}

int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup) {
  const curriculum::Board& board = curriculum::boardById(options.board);
  std::optional<curriculum::Circuit> circuit;
  if (!options.circuitFile.empty() || options.circuit) {
    Json record;
    if (options.circuit) {
      // A circuit given by the program wins over a file named in the options.
      record = *options.circuit;
    } else {
      const auto text = base::readBoundedFile(options.circuitFile, kMaxCircuitFile);
      if (!text) {
        err << "wirelet: cannot read the circuit file " << options.circuitFile << ": "
            << text.error() << '\n';
        return 2;
      }
      record = base::parseJson(*text);
    }
    auto read = curriculum::Circuit::read(std::move(record));
    if (!read) {
      std::string why = "the circuit is not valid: " + curriculum::joinedErrors(read.error());
      // The kinds are added by matching the validator's wording, so a change to that message would
      // silently drop the list.
      if (why.find("unknown part kind") != std::string::npos) {
        std::string kinds;
        for (std::string_view kind : curriculum::partKinds())
          kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
        why += " (the kinds are: " + kinds + ")";
      }
      err << "wirelet: " << why << '\n';
      return 2;
    }
    circuit = std::move(*read);
  }
  device::CircuitRunInputs inputs{.seconds = options.seconds,
                                  .analog = options.analog,
                                  .holds = options.holds,
                                  .sets = options.sets,
                                  .setsLater = options.setsLater,
                                  .serialIn = options.serialIn};
  auto run = device::CircuitRun::wire(board, std::move(circuit), std::move(inputs));
  if (!run) {
    err << "wirelet: " << run.error() << '\n';
    return 2;
  }
  // With a built sketch given, `in` is left unread; otherwise it is read to its end before the
  // compile starts.
  std::filesystem::path elf = options.elf;
  if (elf.empty()) {
    const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto compiled = host::compile_for_simulation(code, board.fqbn, setup);
    if (!compiled) {
      err << compiled.error() << '\n';
      return 1;
    }
    elf = compiled->elf;
  }
  // Taken from the closing event, because `ending` says how the run ended but not when, and the
  // crash message below needs the moment.
  double endMs = 0;
  const auto ending = run->run(elf, [&](const Json& event) {
    print(out, event);
    if (event.contains("end")) endMs = event["ms"].get<double>();
  });
  if (!ending) {
    err << "wirelet: " << ending.error() << '\n';
    return 1;
  }
  // A crash of the sketch does not make the command fail: its events are already on `out`, this
  // line goes to `err`, and the exit code stays 0.
  if (*ending == device::Ending::crashed)
    err << "wirelet: the simulated board stopped after " << endMs
        << " ms: " << device::endingText(*ending) << '\n';
  out.flush();
  return 0;
}

}  // namespace wirelet::app
