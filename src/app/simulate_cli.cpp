#include "app/simulate_cli.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/bounded_file.h"
#include "base/js_text.h"
#include "base/utf8.h"
#include "curriculum/circuit_life.h"
#include "curriculum/part_watch.h"
#include "curriculum/pinout.h"
#include "device/mega_simulator.h"

namespace wirelet::app {

namespace {

using Json = nlohmann::ordered_json;

// A level (0–1) as the lines show it.
double thousandths(double value) { return std::round(value * 1000) / 1000; }

// Simulated time to a tenth of a millisecond, the simulation's own resolution.
double tenths(double ms) {
  return std::round(ms * 10) / 10;
}

// A plain decimal number of at most `most`: digits with an optional fraction ("12", "0.5"); no
// sign, exponent, hex, infinity or nan.
std::optional<double> plainNumber(const std::string& text, double most) {
  const auto dot = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string::npos ? !digits(text)
                               : !digits(std::string_view(text).substr(0, dot)) ||
                                     !digits(std::string_view(text).substr(dot + 1)))
    return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!(value <= most)) return std::nullopt;
  return value;
}

// A run lasts at most an hour; no moment in it lies later.
constexpr double kMostSeconds = 3600;
constexpr double kMostMs = kMostSeconds * 1000;
constexpr std::size_t kMaxCircuitFile = 1024 * 1024;

void print(std::ostream& out, const Json& event) {
  out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

std::optional<int> analogPin(const std::string& name) {
  try {
    std::size_t used = 0;
    if (name.size() >= 2 && (name[0] == 'A' || name[0] == 'a')) {
      const int index = std::stoi(name.substr(1), &used);
      if (used + 1 == name.size() && index >= 0 && index < 16)
        return device::kFirstAnalogPin + index;
      return std::nullopt;
    }
    const int pin = std::stoi(name, &used);
    if (used == name.size() && pin >= device::kFirstAnalogPin && pin < device::kMegaPins)
      return pin;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::expected<SimulateOptions, std::string> readSimulateArgs(std::span<const std::string> args) {
  SimulateOptions read;
  for (std::size_t next = 0; next < args.size(); next += 2) {
    const std::string& flag = args[next];
    static constexpr std::string_view kFlags[] = {"--board", "--seconds", "--analog", "--circuit",
                                                  "--hold", "--serial-in", "--set"};
    if (std::find(std::begin(kFlags), std::end(kFlags), flag) == std::end(kFlags))
      return std::unexpected("unexpected argument '" + flag + "' after simulate");
    if (next + 1 >= args.size()) return std::unexpected("simulate: " + flag + " needs a value");
    const std::string& value = args[next + 1];
    if (flag == "--board") {
      if (value != "mega")
        return std::unexpected("simulate: only the Mega has a virtual board (--board mega)");
    } else if (flag == "--seconds") {
      const auto seconds = plainNumber(value, kMostSeconds);
      if (!seconds || !(*seconds > 0))
        return std::unexpected(
            "simulate: --seconds needs a number of seconds above 0 (at most 3600)");
      read.seconds = *seconds;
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
    } else if (flag == "--circuit") {
      read.circuitFile = value;
    } else if (flag == "--hold") {
      // PART=FROM-TO, in milliseconds.
      const auto equals = value.find('='),
                 dash = value.find('-', equals == std::string::npos ? 0 : equals);
      HeldButton hold;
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
      const auto equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        return std::unexpected("simulate: --set takes PART=VALUE");
      read.sets[value.substr(0, equals)] = value.substr(equals + 1);
    } else {
      return std::unexpected("unexpected argument '" + flag + "' after simulate");
    }
  }
  return read;
}

namespace {

// What --set asks of the circuit's inputs, each checked against its part's range.
struct PartInputs {
  std::map<int, double> values;        // a light sensor or knob (0–1), a thermometer (°C)
  std::map<int, std::pair<double, double>> sticks;  // a joystick's x and y (0–1)
  std::map<int, bool> flippedToB;      // slide switches
  std::map<int, bool> tilted;          // tilt switches
  std::map<int, std::optional<double>> distances;   // cm; none: nothing in range

  std::expected<void, std::string> take(const std::string& kind, int part, const std::string& text) {
    const auto number = [&](const std::string& word, double lo, double hi) -> std::optional<double> {
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      if (word.empty() || *end != '\0' || !(value >= lo && value <= hi)) return std::nullopt;
      return value;
    };
    if (kind == "photoresistor" || kind == "potentiometer") {
      const auto value = number(text, 0, 1);
      if (!value) return std::unexpected("a light sensor or knob takes a value from 0 to 1");
      values[part] = *value;
    } else if (kind == "tmp36") {
      const auto value = number(text, -40, 125);
      if (!value) return std::unexpected("a temperature sensor reads from -40 to 125 °C");
      values[part] = *value;
    } else if (kind == "joystick") {
      const auto comma = text.find(',');
      const auto x = number(text.substr(0, comma), 0, 1);
      const auto y = comma == std::string::npos ? std::nullopt : number(text.substr(comma + 1), 0, 1);
      if (!x || !y) return std::unexpected("a joystick takes X,Y, each from 0 to 1");
      sticks[part] = {*x, *y};
    } else if (kind == "slide_switch") {
      if (text != "a" && text != "b") return std::unexpected("a slide switch is flipped to a or b");
      flippedToB[part] = text == "b";
    } else if (kind == "tilt_switch") {
      if (text != "0" && text != "1") return std::unexpected("a tilt switch is tilted (1) or not (0)");
      tilted[part] = text == "1";
    } else if (kind == "ultrasonic") {
      const auto cm = number(text, 2, 400);
      if (!cm && text != "none")
        return std::unexpected("a distance sensor sees from 2 to 400 cm, or none (nothing in range)");
      distances[part] = cm;
    } else {
      return std::unexpected("the circuit has no sensor, knob or switch with that id");
    }
    return {};
  }

  // Gives `board` every input of `controls` as asked, or as the part starts: a switch at a, a
  // joystick in the middle, 20 °C, an object 100 cm away.
  void apply(device::MegaSimulator& board, const curriculum::CircuitControls& controls,
             const curriculum::Board& mega) const {
    const auto pinOf = [&](const std::string& name) { return curriculum::virtualPinOf(name, mega); };
    for (const curriculum::SliderControl& slider : controls.sliders) {
      const auto pin = pinOf(slider.pin);
      std::optional<double> value;
      if (const auto at = values.find(slider.part); at != values.end()) value = at->second;
      if (const auto at = sticks.find(slider.part); at != sticks.end())
        value = slider.kind == "x" ? at->second.first : at->second.second;
      if (!value && (slider.kind == "x" || slider.kind == "y")) value = 0.5;
      if (!value && slider.kind == "temperature") value = 20;
      if (pin && value) board.setAnalog(*pin, curriculum::sliderReading(slider, *value));
    }
    for (const curriculum::SwitchControl& flip : controls.switches)
      if (const auto pin = pinOf(flip.pin)) {
        const auto at = flippedToB.find(flip.part);
        board.setInput(*pin, at != flippedToB.end() && at->second ? flip.atB : flip.atA);
        if (!flip.atA || !flip.atB) board.setFloating(*pin, true);
      }
    for (const curriculum::ButtonControl& button : controls.buttons)
      if (const auto pin = pinOf(button.pin)) {
        if (!button.releasedLevel) board.setFloating(*pin, true);
        const auto at = tilted.find(button.part);
        board.setInput(*pin, at != tilted.end() && at->second ? std::optional(button.pressedLevel)
                                                              : button.releasedLevel);
      }
    for (const curriculum::EchoControl& echo : controls.echoes) {
      const auto trig = pinOf(echo.trig), pin = pinOf(echo.echo);
      std::optional<double> cm = 100;
      if (const auto at = distances.find(echo.part); at != distances.end()) cm = at->second;
      if (trig && pin)
        board.setEcho(*trig, *pin, cm ? std::optional(curriculum::echoMicros(*cm)) : std::nullopt);
    }
  }
};

// The circuit wired to the simulated board: which parts show what as its pins change, and the
// buttons and sliders the command line works.
struct WiredCircuit {
  curriculum::Circuit circuit;
  curriculum::CircuitControls controls;
  std::map<int, std::vector<std::string>> pinNames;  // Arduino pin → the circuit's names for it
  curriculum::PinOutputs outputs;
  std::map<int, curriculum::PartShow> shown;
  curriculum::PartWatch watch;  // piezos, servos and displays
  PartInputs inputs;
  std::map<int, curriculum::WatchedLook> watched;  // as last printed
};

std::expected<WiredCircuit, std::string> wire(const SimulateOptions& options) {
  Json record;
  if (options.circuit) {
    record = *options.circuit;
  } else {
    const auto text = base::readBoundedFile(options.circuitFile, kMaxCircuitFile);
    if (!text)
      return std::unexpected("cannot read the circuit file " + options.circuitFile + ": " + text.error());
    record = base::parseJson(*text);
  }
  const auto read = curriculum::Circuit::read(std::move(record));
  if (!read) {
    std::string why = "the circuit is not valid: " + curriculum::joinedErrors(read.error());
    if (why.find("unknown part kind") != std::string::npos) {
      std::string kinds;
      for (std::string_view kind : curriculum::partKinds()) kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
      why += " (the kinds are: " + kinds + ")";
    }
    return std::unexpected(why);
  }
  const curriculum::Board& mega = curriculum::boardById("mega");
  const auto pins = curriculum::checkPins(*read, mega);
  if (!pins.ok)
    return std::unexpected("the circuit does not fit the Mega: " + curriculum::joinedErrors(pins));
  WiredCircuit wired{*read, curriculum::circuitControls(*read), {}, {}, {}, {}, {}, {}};
  for (const std::string& name : read->signalPins())
    if (const auto pin = curriculum::virtualPinOf(name, mega)) wired.pinNames[*pin].push_back(name);
  const auto partNamed = [&](const std::string& id) {
    for (std::size_t i = 0; i < read->parts().size(); ++i)
      if (read->id(static_cast<int>(i)) == id) return static_cast<int>(i);
    return -1;
  };
  for (const HeldButton& hold : options.holds) {
    const int part = partNamed(hold.part);
    if (std::none_of(wired.controls.buttons.begin(), wired.controls.buttons.end(),
                     [&](const auto& b) { return b.part == part; })) {
      if (part < 0) return std::unexpected("--hold " + hold.part + ": the circuit has no part with that id");
      const std::string kind = read->kind(part);
      if (kind == "pushbutton" || kind == "tilt_switch")
        return std::unexpected("--hold " + hold.part + ": this " + kind +
                               " is not wired between a pin and GND or 5V, so the virtual board "
                               "cannot press it");
      return std::unexpected("--hold " + hold.part + ": a " + kind + " cannot be held (only a button, " +
                             "tilt switch, joystick or motion sensor)");
    }
  }
  for (const auto& [id, asked] : options.sets) {
    const int part = partNamed(id);
    if (auto set = wired.inputs.take(part < 0 ? "" : read->kind(part), part, asked); !set)
      return std::unexpected("--set " + id + "=" + asked + ": " + set.error());
  }
  for (const auto& [ms, id, asked] : options.setsLater) {
    const int part = partNamed(id);
    PartInputs scratch;
    if (auto set = scratch.take(part < 0 ? "" : read->kind(part), part, asked); !set)
      return std::unexpected(id + "=" + asked + ": " + set.error());
  }
  for (const curriculum::PartShow& show : curriculum::showParts(*read, {}))
    wired.shown[show.part] = show;
  wired.watch = curriculum::PartWatch(wired.circuit, mega);
  for (const auto& [part, look] : wired.watch.looks()) wired.watched[part] = look;
  return wired;
}

}  // namespace

int runSimulate(const SimulateOptions& options, std::istream& in, std::ostream& out,
                std::ostream& err, const host::ToolchainSetup& setup) {
  std::optional<WiredCircuit> wired;
  if (!options.circuitFile.empty() || options.circuit) {
    auto made = wire(options);
    if (!made) {
      err << "wirelet: " << made.error() << '\n';
      return 2;
    }
    wired = std::move(*made);
  } else if (!options.holds.empty() || !options.sets.empty()) {
    err << "wirelet: --hold and --set need --circuit FILE\n";
    return 2;
  }
  std::filesystem::path elf = options.elf;
  if (elf.empty()) {
    const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto compiled = host::compile_for_simulation(code, "arduino:avr:mega", setup);
    if (!compiled) {
      err << compiled.error() << '\n';
      return 1;
    }
    elf = compiled->elf;
  }
  auto board = device::MegaSimulator::load(elf);
  if (!board) {
    err << "wirelet: " << board.error() << '\n';
    return 1;
  }
  for (const auto& [pin, reading] : options.analog) (*board)->setAnalog(pin, reading);
  const curriculum::Board& mega = curriculum::boardById("mega");
  const auto partIndex = [&](const std::string& id) {
    for (std::size_t i = 0; i < wired->circuit.parts().size(); ++i)
      if (wired->circuit.id(static_cast<int>(i)) == id) return static_cast<int>(i);
    return -1;
  };
  if (wired) wired->inputs.apply(**board, wired->controls, mega);
  // A line for each watched part whose look changed: a piezo's note, a servo's angle, what a
  // display shows (nothing while it is off or has no contrast).
  const auto printWatched = [&](double ms) {
    for (const auto& [part, look] : wired->watch.looks()) {
      curriculum::WatchedLook& was = wired->watched[part];
      const std::string& id = wired->circuit.id(part);
      const std::string& kind = wired->circuit.kind(part);
      if (kind == "piezo" && look.pitch != was.pitch)
        print(out, {{"ms", tenths(ms)}, {"part", id}, {"pitch", look.pitch}});
      if (kind == "servo" && look.angle && look.angle != was.angle)
        print(out, {{"ms", tenths(ms)}, {"part", id}, {"angle", *look.angle}});
      if (kind == "lcd1602") {
        const auto shown = [](const curriculum::WatchedLook& l) {
          return l.on && l.contrast ? l.text : std::array<std::string, 2>{std::string(16, ' '), std::string(16, ' ')};
        };
        if (shown(look) != shown(was))
          print(out, {{"ms", tenths(ms)}, {"part", id}, {"text", shown(look)}});
      }
      was = look;
    }
  };
  const device::RunCallbacks callbacks{
      [&](const device::PinChange& change) {
        if (change.level || change.duty) {
          Json event = {{"ms", tenths(change.ms)}, {"pin", change.pin}};
          if (change.level) event["level"] = *change.level;
          if (change.duty) event["duty"] = *change.duty;
          print(out, event);
        }
        if (!wired) return;
        if ((wired->watch.change(change.ms, change.pin, change.level) | wired->watch.at(change.ms)))
          printWatched(change.ms);
        const auto names = wired->pinNames.find(change.pin);
        if (names == wired->pinNames.end()) return;
        const double value = change.duty    ? *change.duty / 255.0
                             : change.level ? *change.level
                                            : 0.0;
        for (const std::string& name : names->second) wired->outputs[name] = value;
        // A line for each part whose look changed.
        for (const curriculum::PartShow& show :
             curriculum::showParts(wired->circuit, wired->outputs)) {
          curriculum::PartShow& was = wired->shown[show.part];
          const std::string& id = wired->circuit.id(show.part);
          const std::string& kind = wired->circuit.kind(show.part);
          const Json ms = tenths(change.ms);
          if (kind == "piezo") {
            // A piezo says its note, not each level of its pin.
          } else if (kind == "buzzer") {
            if (show.sounding != was.sounding) print(out, {{"ms", ms}, {"part", id}, {"sound", show.sounding}});
          } else if (kind == "rgb_led") {
            if (show.rgb != was.rgb)
              print(out, {{"ms", ms}, {"part", id},
                          {"rgb", {thousandths(show.rgb[0]), thousandths(show.rgb[1]), thousandths(show.rgb[2])}}});
          } else if (kind == "seven_segment") {
            if (show.segments != was.segments)
              print(out, {{"ms", ms}, {"part", id}, {"segments", show.segments}});
          } else if (kind == "motor") {
            if (show.speed != was.speed)
              print(out, {{"ms", ms}, {"part", id}, {"speed", thousandths(show.speed)}});
          } else if (show.glow != was.glow) {
            print(out, {{"ms", ms}, {"part", id}, {"glow", thousandths(show.glow)}});
          }
          was = show;
        }
      },
      [&](double ms, const std::string& line) {
        // Text as text; a line holding other bytes (binary data, control codes) as its bytes.
        const bool text = base::lossyUtf8(line) == line &&
                          std::none_of(line.begin(), line.end(), [](char c) {
                            return static_cast<unsigned char>(c) < 0x20 && c != '\t';
                          });
        if (text) return print(out, {{"ms", tenths(ms)}, {"serial", line}});
        Json bytes = Json::array();
        for (const char c : line) bytes.push_back(static_cast<unsigned char>(c));
        print(out, {{"ms", tenths(ms)}, {"serial_bytes", std::move(bytes)}});
      }};
  // Held buttons and typed text: the run goes in stretches, each ending where a button goes
  // down or up or a line is sent.
  struct Moment {
    double ms;
    int part;  // a button going down or up (or set, kSet); -1 for text sent, kLookOnly for a look
    bool down;
    std::string text;
    int set = -1;  // the part `text` sets, for kSet
  };
  constexpr int kLookOnly = -2;
  constexpr int kSet = -3;
  constexpr double kQuietLookMs = 20;
  std::vector<Moment> moments;
  if (wired)
    for (const HeldButton& hold : options.holds) {
      const int part = partIndex(hold.part);
      // A motion sensor stays on for a while after the motion.
      double after = 0;
      for (const curriculum::ButtonControl& button : wired->controls.buttons)
        if (button.part == part) after = std::max(after, button.holdsMs);
      moments.push_back({hold.from, part, true, ""});
      moments.push_back({hold.to + after, part, false, ""});
    }
  for (const auto& [ms, text] : options.serialIn) moments.push_back({ms, -1, false, text});
  if (wired)
    for (const auto& [ms, id, value] : options.setsLater)
      moments.push_back({ms, kSet, false, value, partIndex(id)});
  // With a piezo, a look every 20 ms whether it has gone quiet.
  if (wired && !wired->watch.empty())
    for (double ms = kQuietLookMs; ms < options.seconds * 1000; ms += kQuietLookMs)
      moments.push_back({ms, kLookOnly, false, ""});
  std::stable_sort(moments.begin(), moments.end(),
                   [](const Moment& a, const Moment& b) { return a.ms < b.ms; });
  std::map<int, int> held;  // part → how many holds have it down now
  device::Ending ending = device::Ending::timeUp;
  const double limitMs = options.seconds * 1000;
  for (std::size_t next = 0;; ++next) {
    const double until = next < moments.size() ? std::min(moments[next].ms, limitMs) : limitMs;
    if (until > (*board)->simulatedMs() || next >= moments.size())
      ending = (*board)->run({.realTime = false, .seconds = until / 1000, .last = until >= limitMs}, callbacks);
    if (ending != device::Ending::timeUp || next >= moments.size() || until >= limitMs) break;
    const Moment& moment = moments[next];
    if (moment.part == kLookOnly) {
      if (wired->watch.at((*board)->simulatedMs())) printWatched((*board)->simulatedMs());
      continue;
    }
    if (moment.part == kSet) {
      // Every input is given again; a button held now stays held.
      (void)wired->inputs.take(wired->circuit.kind(moment.set), moment.set, moment.text);
      wired->inputs.apply(**board, wired->controls, mega);
      for (const curriculum::ButtonControl& button : wired->controls.buttons)
        if (held[button.part] > 0)
          if (const auto pin = curriculum::virtualPinOf(button.pin, mega))
            (*board)->setInput(*pin, button.pressedLevel);
      continue;
    }
    if (moment.part < 0) {
      (*board)->sendSerial(moment.text);
      continue;
    }
    const int part = moment.part;
    const bool down = moment.down;
    held[part] += down ? 1 : -1;
    for (const curriculum::ButtonControl& button : wired->controls.buttons)
      if (button.part == part)
        if (const auto pin = curriculum::virtualPinOf(button.pin, mega))
          (*board)->setInput(*pin, held[part] > 0 ? std::optional(button.pressedLevel) : button.releasedLevel);
  }
  print(out, {{"ms", tenths((*board)->simulatedMs())}, {"end", device::endingText(ending)}});
  if (ending == device::Ending::crashed)
    err << "wirelet: the simulated board stopped after " << tenths((*board)->simulatedMs())
        << " ms: " << device::endingText(ending) << '\n';
  out.flush();
  return 0;
}

}  // namespace wirelet::app
