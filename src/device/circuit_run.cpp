/*
 * Runs a compiled sketch on a simulated board, optionally with a circuit wired to it, and turns
 * what happens into JSON events. wire() does the checking first: it resolves pins and part ids,
 * tries every input value and records how each part looks at rest. run() then loads the sketch,
 * gives the simulator its inputs and advances it in stretches, pausing wherever a button, a
 * setting or typed text is due. During a stretch the simulator's callbacks compare each part's
 * look with the one last recorded, so a part event means a change. That record and the inputs live
 * in the wired circuit, which run() updates as it goes. judgeGoal() builds on both, passing the
 * events to a goal tracker instead of printing them.
 */
#include "device/circuit_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"
#include "curriculum/circuit_life.h"
#include "curriculum/part_watch.h"
#include "curriculum/pinout.h"

namespace wirelet::device {

namespace {

// A level (0–1) as the events give it.
double thousandths(double value) { return std::round(value * 1000) / 1000; }

// Simulated time to a tenth of a millisecond, the simulation's own resolution.
double tenths(double ms) { return std::round(ms * 10) / 10; }

// What the run is asked to give the circuit's inputs, each checked against its part's range.
struct PartInputs {
  // This map and those below are keyed by the part's index in the circuit. A part without an entry
  // gets its starting value in apply().
  std::map<int, double> values;        // a light sensor or knob (0–1), a thermometer (°C)
  std::map<int, std::pair<double, double>> sticks;  // a joystick's x and y (0–1)
  std::map<int, bool> flippedToB;      // slide switches
  std::map<int, bool> tilted;          // tilt switches
  // An entry holding none is not the same as no entry: the first means nothing in range, the
  // second leaves the object at its starting 100 cm.
  std::map<int, std::optional<double>> distances;   // cm; none: nothing in range

  // Reads `text` by the kind of control the part has and stores it, replacing an earlier value for
  // the same part. When it returns an error, nothing has been stored.
  std::expected<void, std::string> take(const std::string& kind, int part, const std::string& text) {
    // Takes a number only if it fills the whole word and lies within the inclusive range: "0.5x"
    // stops strtod at the x and is refused. The range test is written as a negation so that "nan",
    // which strtod accepts, fails it too.
    const auto number = [&](const std::string& word, double lo, double hi) -> std::optional<double> {
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      if (word.empty() || *end != '\0' || !(value >= lo && value <= hi)) return std::nullopt;
      return value;
    };
    const curriculum::PartKind* entry = curriculum::findPartKind(kind);
    using curriculum::Control;
    // An unknown kind is treated like a part without a control, so it ends in the error of the
    // last case instead of dereferencing null.
    switch (entry == nullptr ? Control::none : entry->control) {
      case Control::light:
      case Control::knob: {
        const auto value = number(text, 0, 1);
        if (!value) return std::unexpected("a light sensor or knob takes a value from 0 to 1");
        values[part] = *value;
        break;
      }
      case Control::temperature: {
        const auto value = number(text, -40, 125);
        if (!value) return std::unexpected("a temperature sensor reads from -40 to 125 °C");
        values[part] = *value;
        break;
      }
      case Control::stick: {
        const auto comma = text.find(',');
        // Without a comma this reads the whole text as x, and y is then none, so the value is
        // refused. In "0.2,0.8,1" the second word is "0.8,1", which fails because the number stops
        // at the comma.
        const auto x = number(text.substr(0, comma), 0, 1);
        const auto y = comma == std::string::npos ? std::nullopt : number(text.substr(comma + 1), 0, 1);
        if (!x || !y) return std::unexpected("a joystick takes X,Y, each from 0 to 1");
        sticks[part] = {*x, *y};
        break;
      }
      case Control::slide:
        if (text != "a" && text != "b") return std::unexpected("a slide switch is flipped to a or b");
        flippedToB[part] = text == "b";
        break;
      case Control::echo: {
        // The word "none" is not a number, so `cm` is empty for it and is stored that way. Any
        // other text that gives no number in range is an error.
        const auto cm = number(text, 2, 400);
        if (!cm && text != "none")
          return std::unexpected("a distance sensor sees from 2 to 400 cm, or none (nothing in range)");
        distances[part] = cm;
        break;
      }
      // A contact that stays as it is put (a tilt switch) is set; a button is held.
      case Control::contact:
        // Only a contact with a held look and a gesture other than a press can be set here. The
        // rest fall through to the error, since a press has a beginning and an end and is given as
        // a hold.
        if (entry->gesture != "press" && !entry->heldLook.empty()) {
          if (text != "0" && text != "1")
            return std::unexpected("a " + std::string(entry->en) + " is " + std::string(entry->heldLook) +
                                   " (1) or not (0)");
          tilted[part] = text == "1";
          break;
        }
        [[fallthrough]];
      case Control::none:
      case Control::motion:
        return std::unexpected("the circuit has no sensor, knob or switch with that id");
    }
    return {};
  }

  // Gives `board` every input of `controls` as asked, or as the part starts: a switch at a, a
  // joystick in the middle, 20 °C, an object 100 cm away.
  void apply(AvrSimulator& sim, const curriculum::CircuitControls& controls,
             const curriculum::Board& board) const {
    // Gives none for a name that has no pin on the virtual board; the loops below then skip that
    // input.
    const auto pinOf = [&](const std::string& name) { return curriculum::virtualPinOf(name, board); };
    for (const curriculum::SliderControl& slider : controls.sliders) {
      const auto pin = pinOf(slider.pin);
      std::optional<double> value;
      if (const auto at = values.find(slider.part); at != values.end()) value = at->second;
      // A joystick has separate x and y sliders under one part index, so the slider's kind picks
      // which half of the stored pair it gets.
      if (const auto at = sticks.find(slider.part); at != sticks.end())
        value = slider.kind == "x" ? at->second.first : at->second.second;
      if (!value && (slider.kind == "x" || slider.kind == "y")) value = 0.5;
      if (!value && slider.kind == "temperature") value = 20;
      // A light sensor or knob that was not set has no value here, so its pin is left alone and
      // keeps a reading given for it earlier.
      if (pin && value) sim.setAnalog(*pin, curriculum::sliderReading(slider, *value));
    }
    for (const curriculum::SwitchControl& flip : controls.switches)
      if (const auto pin = pinOf(flip.pin)) {
        // A switch with no entry counts as standing at a.
        const auto at = flippedToB.find(flip.part);
        sim.setInput(*pin, at != flippedToB.end() && at->second ? flip.atB : flip.atA);
        // If either position leaves the pin unconnected, the pin is marked as floating whichever
        // position the switch is in now, so that it reads at random once nothing drives it.
        if (!flip.atA || !flip.atB) sim.setFloating(*pin, true);
      }
    for (const curriculum::ButtonControl& button : controls.buttons)
      if (const auto pin = pinOf(button.pin)) {
        if (!button.releasedLevel) sim.setFloating(*pin, true);
        // Only tilt settings are known here, not buttons being held. Each call therefore puts a
        // held button back to its released level, and run() has to press it again afterwards.
        const auto at = tilted.find(button.part);
        sim.setInput(*pin, at != tilted.end() && at->second ? std::optional(button.pressedLevel)
                                                            : button.releasedLevel);
      }
    for (const curriculum::EchoControl& echo : controls.echoes) {
      const auto trig = pinOf(echo.trig), pin = pinOf(echo.echo);
      std::optional<double> cm = 100;
      if (const auto at = distances.find(echo.part); at != distances.end()) cm = at->second;
      // The simulator takes the echo's round trip in microseconds, not a distance; none is passed
      // on as none.
      if (trig && pin)
        sim.setEcho(*trig, *pin, cm ? std::optional(curriculum::echoMicros(*cm)) : std::nullopt);
    }
  }
};

// The circuit wired to the simulated board: which parts show what as its pins change, and the
// buttons and sliders the run works.
struct WiredCircuit {
  curriculum::Circuit circuit;
  curriculum::CircuitControls controls;
  // Several circuit names can lead to the same Arduino pin, so a change of that pin has to reach
  // all of them.
  std::map<int, std::vector<std::string>> pinNames;  // Arduino pin → the circuit's names for it
  // The last value (0–1) of each pin by its circuit name. It is kept between changes because the
  // parts' looks are worked out from all pins together, not just the one that changed.
  curriculum::PinOutputs outputs;
  // Each part's look as of the last pin change, which the next one is compared with.
  std::map<int, curriculum::PartShow> shown;
  curriculum::PartWatch watch;  // piezos, servos and displays
  PartInputs inputs;
  std::map<int, curriculum::WatchedLook> watched;  // as last reported
};

// The part's index, or -1 when no part has this id. Callers must test for -1 before using it as an
// index, unless wire() has already checked the id.
int partNamed(const curriculum::Circuit& circuit, const std::string& id) {
  for (std::size_t i = 0; i < circuit.parts().size(); ++i)
    if (circuit.id(static_cast<int>(i)) == id) return static_cast<int>(i);
  return -1;
}

}  // namespace

struct CircuitRun::Impl {
  // Points to the caller's board, which is not copied and so must outlive this object.
  const curriculum::Board* board = nullptr;
  const McuModel* mcu = nullptr;
  CircuitRunInputs inputs;
  // Empty for a bare board, where only pin, serial and end events are reported.
  std::optional<WiredCircuit> wired;
};

CircuitRun::CircuitRun(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defaulted here, not in the header, because unique_ptr
// needs the complete Impl to delete it.
CircuitRun::CircuitRun(CircuitRun&&) noexcept = default;
CircuitRun& CircuitRun::operator=(CircuitRun&&) noexcept = default;
CircuitRun::~CircuitRun() = default;

// Stops at the first problem and returns it as text. run() relies on these checks: it looks up ids
// and applies later settings without testing them again.
std::expected<CircuitRun, std::string> CircuitRun::wire(const curriculum::Board& board,
                                                        std::optional<curriculum::Circuit> circuit,
                                                        CircuitRunInputs inputs) {
  const McuModel* mcu = findMcu(board.simulator);
  if (mcu == nullptr) return std::unexpected("the " + board.name + " has no virtual board");
  for (const auto& [pin, reading] : inputs.analog)
    if (!mcu->isAnalog(pin) || reading < 0 || reading > 1023)
      return std::unexpected("pin " + std::to_string(pin) + " is not an analog pin of the " +
                             board.name);
  auto impl = std::make_unique<Impl>();
  impl->board = &board;
  impl->mcu = mcu;
  if (!circuit) {
    // Analog readings and serial text need no circuit and are accepted for a bare board; holds and
    // settings name parts, so they are not.
    if (!inputs.holds.empty() || !inputs.sets.empty() || !inputs.setsLater.empty())
      return std::unexpected("--hold and --set need --circuit FILE");
    impl->inputs = std::move(inputs);
    return CircuitRun(std::move(impl));
  }
  const curriculum::Circuit& read = *circuit;
  const auto pins = curriculum::checkPins(read, board);
  if (!pins.ok)
    return std::unexpected("the circuit does not fit the " + board.spokenName + ": " +
                           curriculum::joinedErrors(pins));
  WiredCircuit wired{read, curriculum::circuitControls(read), {}, {}, {}, {}, {}, {}};
  for (const std::string& name : read.signalPins())
    if (const auto pin = curriculum::virtualPinOf(name, board)) wired.pinNames[*pin].push_back(name);
  for (const HeldButton& hold : inputs.holds) {
    const int part = partNamed(read, hold.part);
    // A part can be held only if the circuit's controls list it as a button. When they do not, the
    // messages below tell apart an unknown id, a contact wired so that pressing it has no effect
    // on a pin, and a kind that is never held.
    if (std::none_of(wired.controls.buttons.begin(), wired.controls.buttons.end(),
                     [&](const auto& b) { return b.part == part; })) {
      if (part < 0) return std::unexpected("--hold " + hold.part + ": the circuit has no part with that id");
      const std::string kind = read.kind(part);
      const curriculum::PartKind* entry = curriculum::findPartKind(kind);
      if (entry != nullptr && entry->control == curriculum::Control::contact)
        return std::unexpected("--hold " + hold.part + ": this " + kind +
                               " is not wired between a pin and GND or 5V, so the virtual board "
                               "cannot press it");
      return std::unexpected("--hold " + hold.part + ": a " + kind + " cannot be held (only a button, " +
                             "tilt switch, joystick or motion sensor)");
    }
  }
  for (const auto& [id, asked] : inputs.sets) {
    const int part = partNamed(read, id);
    // An unknown id gives index -1, which must not be used to ask for a kind; an empty kind is
    // passed instead.
    if (auto set = wired.inputs.take(part < 0 ? "" : read.kind(part), part, asked); !set)
      return std::unexpected("--set " + id + "=" + asked + ": " + set.error());
  }
  for (const auto& [ms, id, asked] : inputs.setsLater) {
    const int part = partNamed(read, id);
    // Later settings are only tried out on a throwaway copy. Storing them in `wired.inputs` would
    // make them the values the run starts with.
    PartInputs scratch;
    if (auto set = scratch.take(part < 0 ? "" : read.kind(part), part, asked); !set) {
      char when[32];
      // %g keeps the time short, as a user would type it: 1500 prints as "1500", where
      // std::to_string would give "1500.000000".
      std::snprintf(when, sizeof when, "%g", ms);
      return std::unexpected("--set " + id + "=" + asked + "@" + when + ": " + set.error());
    }
  }
  // The looks with no pin driven are the baseline, so a part is first reported when it leaves that
  // state, not when the run starts.
  for (const curriculum::PartShow& show : curriculum::showParts(read, {}))
    wired.shown[show.part] = show;
  wired.watch = curriculum::PartWatch(wired.circuit, board);
  for (const auto& [part, look] : wired.watch.looks()) wired.watched[part] = look;
  impl->wired = std::move(wired);
  impl->inputs = std::move(inputs);
  return CircuitRun(std::move(impl));
}

std::expected<Ending, std::string> CircuitRun::run(const std::filesystem::path& elf,
                                                   const RunEvent& event) {
  auto loaded = AvrSimulator::load(elf, impl_->mcu->name);
  if (!loaded) return std::unexpected(loaded.error());
  AvrSimulator& sim = **loaded;
  const curriculum::Board& board = *impl_->board;
  const CircuitRunInputs& options = impl_->inputs;
  std::optional<WiredCircuit>& wired = impl_->wired;
  // These go in before the circuit's inputs, so on a pin that has both, the circuit's value is the
  // one that stays.
  for (const auto& [pin, reading] : options.analog) sim.setAnalog(pin, reading);
  if (wired) wired->inputs.apply(sim, wired->controls, board);
  // An event for each watched part whose look changed: a piezo's note, a servo's angle, what a
  // display shows (nothing while it is off or has no contrast).
  const auto reportWatched = [&](double ms) {
    for (const auto& [part, look] : wired->watch.looks()) {
      curriculum::WatchedLook& was = wired->watched[part];
      const std::string& id = wired->circuit.id(part);
      const std::string_view shows = curriculum::shownBy(wired->circuit.kind(part));
      if (shows == "pitch" && look.pitch != was.pitch)
        event({{"ms", tenths(ms)}, {"part", id}, {"pitch", look.pitch}});
      // A servo whose angle is not known gives no event, even if it had an angle before.
      if (shows == "angle" && look.angle && look.angle != was.angle)
        event({{"ms", tenths(ms)}, {"part", id}, {"angle", *look.angle}});
      if (shows == "text") {
        // A display that is off or lacks contrast counts as two blank lines of 16 characters.
        // Switching it off is thus reported as blank text, and text written while it is off is
        // reported only once it becomes visible.
        const auto shown = [](const curriculum::WatchedLook& l) {
          return l.on && l.contrast ? l.text : std::array<std::string, 2>{std::string(16, ' '), std::string(16, ' ')};
        };
        if (shown(look) != shown(was))
          event({{"ms", tenths(ms)}, {"part", id}, {"text", shown(look)}});
      }
      if (shows == "rows" && curriculum::matrixRows(look) != curriculum::matrixRows(was))
        event({{"ms", tenths(ms)}, {"part", id}, {"rows", curriculum::matrixRows(look)}});
      was = look;
    }
  };
  const RunCallbacks callbacks{
      [&](const PinChange& change) {
        // A pin that has become an input has neither level nor duty. It gives no pin event, but
        // still goes on to the circuit below, where it counts as 0.
        if (change.level || change.duty) {
          Json pinEvent = {{"ms", tenths(change.ms)}, {"pin", change.pin}};
          if (change.level) pinEvent["level"] = *change.level;
          if (change.duty) pinEvent["duty"] = *change.duty;
          event(pinEvent);
        }
        if (!wired) return;
        // The single | is deliberate: both calls have to run, and || would skip at() whenever
        // change() returned true.
        if ((wired->watch.change(change.ms, change.pin, change.level) | wired->watch.at(change.ms)))
          reportWatched(change.ms);
        const auto names = wired->pinNames.find(change.pin);
        if (names == wired->pinNames.end()) return;
        // Brings duty and level to one scale: a duty of 51 becomes 51 / 255 = 0.2, a high level 1.
        const double value = change.duty    ? *change.duty / 255.0
                             : change.level ? *change.level
                                            : 0.0;
        for (const std::string& name : names->second) wired->outputs[name] = value;
        // An event for each part whose look changed.
        for (const curriculum::PartShow& show :
             curriculum::showParts(wired->circuit, wired->outputs)) {
          curriculum::PartShow& was = wired->shown[show.part];
          const std::string& id = wired->circuit.id(show.part);
          const std::string_view shows = curriculum::shownBy(wired->circuit.kind(show.part));
          const Json ms = tenths(change.ms);
          // This empty branch keeps a piezo out of the final one, which takes every kind not named
          // before it; reportWatched() reports its pitch.
          if (shows == "pitch") {
            // A piezo says its note, not each level of its pin.
          } else if (shows == "sound") {
            if (show.sounding != was.sounding) event({{"ms", ms}, {"part", id}, {"sound", show.sounding}});
          } else if (shows == "rgb") {
            if (show.rgb != was.rgb)
              event({{"ms", ms}, {"part", id},
                     {"rgb", {thousandths(show.rgb[0]), thousandths(show.rgb[1]), thousandths(show.rgb[2])}}});
          } else if (shows == "segments") {
            if (show.segments != was.segments)
              event({{"ms", ms}, {"part", id}, {"segments", show.segments}});
          } else if (shows == "speed") {
            if (show.speed != was.speed)
              event({{"ms", ms}, {"part", id}, {"speed", thousandths(show.speed)}});
          } else if (show.glow != was.glow) {
            event({{"ms", ms}, {"part", id}, {"glow", thousandths(show.glow)}});
          }
          // Stored whether or not an event was sent, so the next comparison is with the latest
          // look.
          was = show;
        }
      },
      [&](double ms, const std::string& line) {
        // Text as text; a line holding other bytes (binary data, control codes) as its bytes.
        const bool text = base::lossyUtf8(line) == line &&
                          std::none_of(line.begin(), line.end(), [](char c) {
                            // Where char is signed, the bytes of a letter such as é are negative
                            // and would pass for control codes without the cast.
                            return static_cast<unsigned char>(c) < 0x20 && c != '\t';
                          });
        if (text) return event({{"ms", tenths(ms)}, {"serial", line}});
        Json bytes = Json::array();
        // The cast makes a byte such as 0xFF appear as 255 and not as -1.
        for (const char c : line) bytes.push_back(static_cast<unsigned char>(c));
        event({{"ms", tenths(ms)}, {"serial_bytes", std::move(bytes)}});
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
  // Negative, like the -1 for text, so that neither marker can be mistaken for a part's index.
  constexpr int kLookOnly = -2;
  constexpr int kSet = -3;
  constexpr double kQuietLookMs = 20;
  std::vector<Moment> moments;
  if (wired)
    for (const HeldButton& hold : options.holds) {
      const int part = partNamed(wired->circuit, hold.part);
      // A motion sensor stays on for a while after the motion.
      double after = 0;
      // The release is put off by the longest time among the part's controls: with a `holdsMs` of
      // 2000, a hold from 500 to 1000 ms lets go at 3000 ms.
      for (const curriculum::ButtonControl& button : wired->controls.buttons)
        if (button.part == part) after = std::max(after, button.holdsMs);
      moments.push_back({hold.from, part, true, ""});
      moments.push_back({hold.to + after, part, false, ""});
    }
  for (const auto& [ms, text] : options.serialIn) moments.push_back({ms, -1, false, text});
  if (wired)
    for (const auto& [ms, id, value] : options.setsLater)
      moments.push_back({ms, kSet, false, value, partNamed(wired->circuit, id)});
  // With a piezo, a look every 20 ms whether it has gone quiet.
  if (wired && !wired->watch.empty())
    for (double ms = kQuietLookMs; ms < options.seconds * 1000; ms += kQuietLookMs)
      moments.push_back({ms, kLookOnly, false, ""});
  // The sort is stable, so moments at the same time keep the order they were added in: holds,
  // typed text, settings, then looks.
  std::stable_sort(moments.begin(), moments.end(),
                   [](const Moment& a, const Moment& b) { return a.ms < b.ms; });
  // Counting lets holds of one part overlap: with 500–1500 and 1000–2000 ms the count goes 1, 2,
  // 1, 0, and the button comes up only at 2000 ms.
  std::map<int, int> held;  // part → how many holds have it down now
  Ending ending = Ending::timeUp;
  const double limitMs = options.seconds * 1000;
  for (std::size_t next = 0;; ++next) {
    // An absolute time since the sketch began, capped at the limit. With a limit of 5000 ms, a
    // moment at 6000 ms gives a stretch to 5000 ms and is itself never carried out.
    const double until = next < moments.size() ? std::min(moments[next].ms, limitMs) : limitMs;
    // A moment whose time has already been reached, such as a second one at the same millisecond
    // or one at 0, is carried out without running the sketch first. `last` is set only for the
    // stretch that reaches the limit; otherwise a line still being sent would be cut at each
    // pause.
    if (until > sim.simulatedMs() || next >= moments.size())
      ending = sim.run({.realTime = false, .seconds = until / 1000, .last = until >= limitMs}, callbacks);
    // Going on makes sense only if the stretch merely ran out of time. A sketch that finished or
    // crashed ends the run here, with its remaining moments dropped.
    if (ending != Ending::timeUp || next >= moments.size() || until >= limitMs) break;
    const Moment& moment = moments[next];
    if (moment.part == kLookOnly) {
      // A piezo falls silent because its pin stops changing, so no callback would come to report
      // it.
      if (wired->watch.at(sim.simulatedMs())) reportWatched(sim.simulatedMs());
      continue;
    }
    if (moment.part == kSet) {
      // Every input is given again; a button held now stays held.
      (void)wired->inputs.take(wired->circuit.kind(moment.set), moment.set, moment.text);
      wired->inputs.apply(sim, wired->controls, board);
      // apply() has just released every button, so those still held are pressed again before the
      // sketch runs on. A button held from 0 to 3000 ms thus stays down through a setting at 1000
      // ms.
      for (const curriculum::ButtonControl& button : wired->controls.buttons)
        if (held[button.part] > 0)
          if (const auto pin = curriculum::virtualPinOf(button.pin, board))
            sim.setInput(*pin, button.pressedLevel);
      continue;
    }
    // This test must follow the two above, whose markers are negative as well.
    if (moment.part < 0) {
      sim.sendSerial(moment.text);
      continue;
    }
    const int part = moment.part;
    const bool down = moment.down;
    held[part] += down ? 1 : -1;
    for (const curriculum::ButtonControl& button : wired->controls.buttons)
      if (button.part == part)
        if (const auto pin = curriculum::virtualPinOf(button.pin, board))
          sim.setInput(*pin, held[part] > 0 ? std::optional(button.pressedLevel) : button.releasedLevel);
  }
  // Sent last however the run ended, with the simulated time it actually reached; judgeGoal()
  // takes its end time from it.
  event({{"ms", tenths(sim.simulatedMs())}, {"end", endingText(ending)}});
  return ending;
}

// Returns an error only if the check cannot be read, the circuit or inputs do not pass wire(), or
// the sketch does not load. A sketch that crashes is still judged, on the events up to that point.
std::expected<curriculum::GoalVerdict, std::string> judgeGoal(const std::filesystem::path& elf,
                                                              const curriculum::Board& board,
                                                              const curriculum::Circuit& circuit,
                                                              const Json& check) {
  auto goals = curriculum::readGoalCheck(check, circuit);
  if (!goals) return std::unexpected("the check: " + goals.error());
  CircuitRunInputs inputs;
  inputs.seconds = goals->seconds;
  for (const curriculum::GoalInput& input : goals->inputs) {
    // An input without a value is a hold. One with a value is a starting setting if it begins at 0
    // or earlier, so it is in place before the sketch runs, and otherwise a later one: "0.8" from
    // 2000 ms is applied at 2000 ms.
    if (input.set.empty())
      inputs.holds.push_back({input.part, input.from, input.to});
    else if (input.from <= 0)
      inputs.sets[input.part] = input.set;
    else
      inputs.setsLater.emplace_back(input.from, input.part, input.set);
  }
  auto wired = CircuitRun::wire(board, circuit, std::move(inputs));
  if (!wired) return std::unexpected(wired.error());
  curriculum::GoalTracker tracker(goals->goals);
  double endMs = 0;
  const auto ran = wired->run(elf, [&](const Json& event) {
    tracker.add(event);
    // For a sketch that stops itself at 1200 ms this is 1200, not the full time the check asked
    // for.
    if (event.contains("end")) endMs = event["ms"].get<double>();
  });
  if (!ran) return std::unexpected(ran.error());
  return tracker.verdict(endMs);
}

}  // namespace wirelet::device
