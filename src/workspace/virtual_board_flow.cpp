/*
 * Runs a built sketch on a simulated board and carries what it does into the workspace: pin
 * effects, part looks, serial lines, plotter traces and a report for the tutor. The simulator's
 * callbacks only fill a locked inbox and ask the event loop for a flush; flush() then empties it
 * and makes all changes to the workspace. In the other direction, press() and slide() record what
 * the child does, and applyInputs() derives the pin inputs from that record. A run lasts as long
 * as board_ is set: start() ends the one before, and stop() drops the inbox so that late wake-ups
 * find nothing to do.
 */
#include "workspace/virtual_board_flow.h"

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <set>
#include <utility>

#include "base/serial_speeds.h"
#include "curriculum/circuit_life.h"
#include "curriculum/part_names.h"
#include "curriculum/part_rules.h"

namespace wirelet::workspace {

namespace {

// Glows change in steps the eye can tell apart, so a pin wobbling by a hair sends nothing.
double quantized(double share) {
  // Rounds to 64ths: 0.503 becomes 32.19, then 32, and so 0.5. Small wobbles give exactly the same
  // number, which the comparison in flush() then sees as unchanged.
  return std::round(std::clamp(share, 0.0, 1.0) * 64) / 64;
}

}  // namespace

// The serial monitor reading the virtual board: lines go to the monitor while this lives.
class VirtualBoardFlow::MonitorLink final : public SerialLink {
 public:
  // Puts the monitor's callback into the flow, where flush() finds it. Clearing speedTold_ means
  // that each new connection at a wrong speed is told about once.
  MonitorLink(base::Liveness<VirtualBoardFlow>::Weak flow, unsigned baud,
              std::function<void(std::string)> line)
      : flow_(std::move(flow)) {
    if (auto* f = flow_.get()) {
      f->monitorLine_ = std::move(line);
      f->monitorBaud_ = baud;
      f->speedTold_ = false;
    }
  }
  // Without this, flush() would go on calling into a monitor that has closed. As it clears
  // whatever callback is set, an old link has to be gone before the next one is made.
  ~MonitorLink() override {
    if (auto* f = flow_.get()) f->monitorLine_ = nullptr;
  }
  // The link outlives a run, so there may be no board to write to; that is reported as an error
  // and not dropped silently. `done` is called before this returns, with an empty string for
  // success.
  void send(std::string bytes, std::function<void(std::string error)> done) override {
    auto* f = flow_.get();
    if (!f || !f->board_) return done("the virtual board is not running — press ▶ Run");
    f->board_->sendSerial(std::move(bytes));
    done("");
  }

 private:
  base::Liveness<VirtualBoardFlow>::Weak flow_;
};

namespace {

// The usual speed nearest what the chip's divider makes (115200 comes out as 117647).
unsigned nearestBaud(unsigned baud) {
  // For 117647 the distance to 115200 is 2447, the smallest, so that speed is named. The
  // subtraction is done in doubles because unsigned values would wrap below zero; on a tie the
  // earlier speed stays.
  unsigned best = base::kBaudRates[0];
  for (const unsigned rate : base::kBaudRates)
    if (std::abs(static_cast<double>(rate) - baud) < std::abs(static_cast<double>(best) - baud)) best = rate;
  return best;
}

// A line as a monitor listening at the wrong speed shows it: bytes that decode as nonsense, the
// same nonsense for the same line.
std::string garbled(const std::string& line) {
  static constexpr std::string_view kNoise[] = {"⸮", "⸮", "�", "x", "ÿ", "~", "j", "ß"};
  std::string out;
  // Each byte is mixed into a running hash that picks the next piece of noise, so the outcome
  // depends on nothing but the line. One piece comes out per byte, which makes a non-ASCII
  // character yield several.
  std::uint32_t hash = 2166136261u;
  for (const char c : line) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    out += kNoise[hash % std::size(kNoise)];
  }
  return out;
}

}  // namespace

VirtualBoardFlow::VirtualBoardFlow(Workspace& ws, SimulatorStarter starter)
    : ws_(ws), starter_(std::move(starter)) {}

// Unlike stop(), this leaves the workspace's state untouched, so nobody is notified while the flow
// is being taken down. Cancelling the batch keeps a scheduled flush from reaching a flow that is
// gone.
VirtualBoardFlow::~VirtualBoardFlow() {
  board_.reset();
  batch_.cancel();
}

// Ends any earlier run first, even if the new one then fails to start.
void VirtualBoardFlow::start(std::string elf) {
  stop();
  // Shared with the simulator's callbacks, which may still hold it after this flow has let go.
  // Each run gets a new one, and that is how events of different runs are told apart.
  auto inbox = std::make_shared<Inbox>();
  const auto self = alive_.weak();
  base::EventLoop& loop = ws_.loop();
  // Hands the window a flush once per batch of events, however many arrive meanwhile.
  const auto wake = [self, &loop, inbox] {
    // Must be called with the inbox's mutex held, as the callbacks below do, because `posted` has
    // no protection of its own. It stays true until flush() has emptied the inbox.
    if (inbox->posted) return;
    inbox->posted = true;
    // Runs on the loop, possibly after the flow is gone or another run has begun. The weak handle
    // covers the first case and the comparison of inboxes the second.
    loop.post([self, inbox] {
      auto* flow = self.get();
      if (flow && flow->inbox_ == inbox) flow->batch_.schedule();
    });
  };
  SimulationEvents events;
  events.pin = [inbox, wake](const SimPinChange& change) {
    std::lock_guard lock(inbox->mutex);
    inbox->pins.push_back(change);
    wake();
  };
  events.serial = [inbox, wake](double, const std::string& line) {
    std::lock_guard lock(inbox->mutex);
    // The line is added first and the oldest dropped after, so the newest lines are the ones that
    // survive.
    inbox->lines.push_back(line);
    // However long the window is busy, no more than the tutor and monitor keep waits here.
    if (inbox->lines.size() > MonitorState::kMaxLines) inbox->lines.pop_front();
    wake();
  };
  events.ended = [inbox, wake](SimEnd end) {
    std::lock_guard lock(inbox->mutex);
    inbox->ended = end;
    wake();
  };
  auto started = starter_(elf, ws_.board().simulator, std::move(events));
  // The error goes to the chat. stop() has already left board_ and inbox_ empty, so the state
  // still says that nothing is running.
  if (!started) {
    ws_.chat().append(Role::ai, fillText(ws_.texts().simFailed, {{"error", started.error()}}));
    return;
  }
  board_ = std::move(*started);
  inbox_ = std::move(inbox);
  // What the last run left behind is cleared here and not in stop(). Simulated time starts again
  // with the new run, so old times in pins_ or windowStart_ would give wrong durations.
  pins_.clear();
  lines_.clear();
  pace_.clear();
  floating_.clear();
  windowStart_ = 0;
  // Held buttons are let go, but flipped switches and slider places are kept, so the next run
  // starts with them as the child left them.
  ws_.edit([](WorkspaceState& s) {
    s.virtualBoard.on = true;
    s.virtualBoard.outputs.clear();
    s.virtualBoard.held.clear();
  });
  // The inputs can only be applied now that board_ is set. They are set right away so the sketch
  // does not have to wait for the child's first touch.
  watchParts();
  applyInputs();
  ws_.plot().startPins(timelineRows());
}

// One row per signal pin of the circuit, naming the parts it reaches. Without a circuit there are
// no rows.
std::vector<PinTrace> VirtualBoardFlow::timelineRows() const {
  std::vector<PinTrace> rows;
  const SharedCircuit& circuit = ws_.shownCircuit();
  if (!circuit) return rows;
  const curriculum::Circuit& c = *circuit;
  for (const std::string& name : c.signalPins()) {
    const auto pin = pinOf(name);
    const auto node = c.nodes().pin(name);
    // A pin is left out when the virtual board has no such pin or the circuit has no node for it.
    if (!pin || !node) continue;
    // The parts on the pin, past its resistors: the LED, not the resistor in front of it.
    const std::set<int> reach = curriculum::throughResistors(c, *node, true);
    std::string parts;
    for (std::size_t part = 0; part < c.parts().size(); ++part) {
      const int index = static_cast<int>(part);
      if (c.kind(index) == "resistor") continue;
      const auto& nodes = c.nodes().ofTerminal[part];
      // One terminal on a reached node is enough for a part to be listed. Resistors were skipped
      // above, as the search passes through them and would otherwise name them beside the part
      // they serve.
      if (std::none_of(nodes.begin(), nodes.end(), [&](int n) { return reach.contains(n); })) continue;
      parts += (parts.empty() ? "" : ", ") + curriculum::partName(c, index, ws_.state().lang);
    }
    rows.push_back({*pin, curriculum::virtualPinName(*pin, ws_.board()), std::move(parts), {}});
  }
  return rows;
}

// Starts the watch over for the circuit now shown; without one it is empty and the recorded looks
// are cleared as well. Used both at the start of a run and when the circuit changes.
void VirtualBoardFlow::watchParts() {
  const SharedCircuit& circuit = ws_.shownCircuit();
  watch_ = circuit ? curriculum::PartWatch(*circuit, ws_.board()) : curriculum::PartWatch();
  std::map<int, curriculum::WatchedLook> looks;
  for (auto& [part, look] : watch_.looks()) looks[part] = std::move(look);
  // Edits only on a real difference, because an edit makes the observers work.
  if (looks != ws_.state().virtualBoard.watched)
    ws_.edit([&](WorkspaceState& s) { s.virtualBoard.watched = std::move(looks); });
}

void VirtualBoardFlow::stop() {
  // Doing nothing without a board lets start() call this unconditionally.
  if (!board_) return;
  board_.reset();
  // Wake-ups already posted compare their inbox with this one and now fail the test, so they
  // schedule no flush.
  inbox_.reset();
  batch_.cancel();
  watch_ = curriculum::PartWatch();
  pace_.clear();
  // Switches and sliders keep their place here too. An open monitor also stays linked and receives
  // the lines of the next run.
  ws_.edit([](WorkspaceState& s) {
    s.virtualBoard.on = false;
    s.virtualBoard.slow = false;
    s.virtualBoard.outputs.clear();
    s.virtualBoard.held.clear();
    s.virtualBoard.watched.clear();
  });
}

std::optional<int> VirtualBoardFlow::pinOf(const std::string& role) const {
  return curriculum::virtualPinOf(role, ws_.board());
}

// Works out every input afresh from the recorded state and not from what just changed. Callers may
// therefore run it after any change, and running it twice does no harm.
void VirtualBoardFlow::applyInputs() {
  const SharedCircuit& circuit = ws_.shownCircuit();
  if (!board_ || !circuit) return;
  const curriculum::CircuitControls controls = curriculum::circuitControls(*circuit);
  const VirtualBoardState& v = ws_.state().virtualBoard;
  // A pin that nothing holds while its part lets go floats (unless the sketch's pull-up is on).
  std::set<int> floating;
  for (const curriculum::ButtonControl& button : controls.buttons)
    if (const auto pin = pinOf(button.pin)) {
      // releasedLevel is optional: when empty, nothing drives the pin once the button is let go.
      // In that case the pin also joins the floating ones.
      board_->setInput(*pin, v.held.contains(button.part) ? std::optional(button.pressedLevel)
                                                          : button.releasedLevel);
      if (!button.releasedLevel) floating.insert(*pin);
    }
  for (const curriculum::SwitchControl& flip : controls.switches)
    if (const auto pin = pinOf(flip.pin)) {
      board_->setInput(*pin, v.flipped.contains(flip.part) ? flip.atB : flip.atA);
      // One open position is enough to mark the pin, even while the switch stands in the other
      // one.
      if (!flip.atA || !flip.atB) floating.insert(*pin);
    }
  // Pins marked last time but not now are released first. Without this, a pin would go on floating
  // after the circuit gained a resistor that holds it.
  for (const int pin : floating_)
    if (!floating.contains(pin)) board_->setFloating(pin, false);
  for (const int pin : floating) board_->setFloating(pin, true);
  floating_ = std::move(floating);
  // A slider's place (0–1023) across its part's range.
  const auto valueOf = [&](int key, std::string_view kind) { return curriculum::sliderValue(kind, v.sliderAt(key)); };
  for (const curriculum::SliderControl& slider : controls.sliders)
    if (const auto pin = pinOf(slider.pin))
      board_->setAnalog(*pin, curriculum::sliderReading(slider, valueOf(curriculum::controlKey(slider), slider.kind)));
  // Both pins are needed, as the answer on one follows the trigger on the other. The slider's
  // place becomes a distance, and that the length of the echo in microseconds.
  for (const curriculum::EchoControl& echo : controls.echoes) {
    const auto trig = pinOf(echo.trig), pin = pinOf(echo.echo);
    if (trig && pin) board_->setEcho(*trig, *pin, curriculum::echoMicros(valueOf(echo.part, "distance")));
  }
}

void VirtualBoardFlow::circuitChanged() {
  if (!board_) return;
  // Part numbers mean other parts now: nothing stays held.
  ws_.edit([](WorkspaceState& s) { s.virtualBoard.held.clear(); });
  // The watch must match the new circuit before anything is set on its pins.
  watchParts();
  applyInputs();
}

// Handles three kinds of part: switches that flip, buttons that linger after release, and plain
// buttons. The state is recorded even without a running board; applyInputs() then simply returns.
void VirtualBoardFlow::press(int part, bool down) {
  const SharedCircuit& circuit = ws_.shownCircuit();
  const curriculum::CircuitControls controls =
      circuit ? curriculum::circuitControls(*circuit) : curriculum::CircuitControls{};
  const auto flips = std::any_of(controls.switches.begin(), controls.switches.end(),
                                 [&](const curriculum::SwitchControl& s) { return s.part == part; });
  // A part may have several button controls; the longest holding time among them counts for the
  // whole part.
  double lingersMs = 0;
  for (const curriculum::ButtonControl& button : controls.buttons)
    if (button.part == part) lingersMs = std::max(lingersMs, button.holdsMs);
  if (flips) {
    // Each press flips it.
    if (down)
      ws_.edit([&](WorkspaceState& s) {
        // erase() returns how many entries it removed. Zero means the switch was not flipped, so
        // it is put in; otherwise the erase itself has flipped it back. Letting go changes
        // nothing.
        if (!s.virtualBoard.flipped.erase(part)) s.virtualBoard.flipped.insert(part);
      });
    return applyInputs();
  }
  // A new press or release replaces the timer still running. Otherwise the first wave's timer
  // would end a second wave too early.
  if (const auto lingering = lingering_.find(part); lingering != lingering_.end()) {
    ws_.loop().cancel(lingering->second);
    lingering_.erase(lingering);
  }
  if (!down && lingersMs > 0) {
    // A motion sensor stays on for a while (three seconds) after the wave.
    const auto self = alive_.weak();
    // The part stays in `held` until the timer fires: with 3000 ms, a release at second 5 takes
    // effect at second 8. The timer holds a weak handle because the flow may be gone by then.
    lingering_[part] = ws_.loop().after(std::chrono::milliseconds(std::lround(lingersMs)), [self, part] {
      if (auto* flow = self.get()) {
        // The timer has fired, so its entry goes first; a later press would otherwise try to
        // cancel a timer that no longer exists.
        flow->lingering_.erase(part);
        flow->ws_.edit([&](WorkspaceState& s) { s.virtualBoard.held.erase(part); });
        flow->applyInputs();
      }
    });
    return;
  }
  ws_.edit([&](WorkspaceState& s) {
    if (down)
      s.virtualBoard.held.insert(part);
    else
      s.virtualBoard.held.erase(part);
  });
  applyInputs();
}

void VirtualBoardFlow::slide(int part, int value) {
  // The place is kept in the range 0 to 1023 whatever the page sends. For a slider the number has
  // to be its controlKey(), since applyInputs() looks it up under that key.
  ws_.edit([&](WorkspaceState& s) { s.virtualBoard.sliders[part] = std::clamp(value, 0, 1023); });
  applyInputs();
}

// Wraps the opener for real ports, so the monitor needs no special case for the virtual board.
// Opening the virtual port works without a running board; lines come once a run starts.
SerialOpener VirtualBoardFlow::serialOpener(SerialOpener real) {
  const auto self = alive_.weak();
  return [self, real = std::move(real)](const std::string& port, unsigned baud,
                                        SerialEvents events)
             -> std::expected<std::unique_ptr<SerialLink>, std::string> {
    if (port != kVirtualPort) return real(port, baud, std::move(events));
    // Only the line callback is taken over; the other serial events are not used for the virtual
    // port.
    return std::make_unique<MonitorLink>(self, baud, std::move(events.line));
  };
}

// Takes everything that has gathered since the last flush and applies it in one go. The order
// below matters: pin changes are added up first, then turned into outputs, and the end of the run
// comes last.
void VirtualBoardFlow::flush() {
  if (!inbox_ || !board_) return;
  std::vector<SimPinChange> changes;
  std::deque<std::string> lines;
  std::optional<SimEnd> ended;
  {
    // The lists are swapped and not copied, so the simulator waits no longer than that takes.
    std::lock_guard lock(inbox_->mutex);
    changes.swap(inbox_->pins);
    lines.swap(inbox_->lines);
    ended = std::exchange(inbox_->ended, std::nullopt);
    // Has to happen under the same lock as the emptying. An event slipping in between would see
    // `posted` still true, send no wake-up and lie there until the next one.
    inbox_->posted = false;
  }
  batch_.flushed();
  // Pins, parts and lines change together: the page hears of them once.
  ChangeHub::Scope together(ws_.changes());
  double now = board_->simulatedMs();

  // A change may carry a later time than the clock just read. Taking the larger keeps the
  // durations below from turning negative.
  for (const SimPinChange& change : changes) now = std::max(now, change.ms);

  ws_.plot().addPinChanges(
      changes, [&board = ws_.board()](int pin) { return curriculum::virtualPinName(pin, board); });
  ws_.plot().pinsReached(now);
  bool watchedChanged = false;
  for (const SimPinChange& change : changes) {
    // The |= does not short-circuit, so the watch hears of every change even after one has already
    // altered a look.
    if (!watch_.empty()) watchedChanged |= watch_.change(change.ms, change.pin, change.level);
    PinTrack& track = pins_[change.pin];
    // The stretch that ends here counts as high if the pin was high during it, so this must run
    // before the level is replaced.
    if (track.level == 1) track.highMs += change.ms - track.lastMs;
    track.lastMs = change.ms;
    // A duty and a level exclude each other: whichever is not in use is -1. Both are -1 for a pin
    // the sketch does not drive.
    if (change.duty) {
      track.duty = *change.duty;
      track.level = -1;
    } else {
      track.duty = -1;
      const int level = change.level.value_or(-1);
      // Counts only a switch between two known levels. A pin that has just become an output, or
      // comes back from a duty, has not toggled.
      if (level >= 0 && track.level >= 0 && level != track.level) {
        ++track.changes;
        track.changedAt.push_back(change.ms);
      }
      track.level = level;
    }
  }
  // Each driving pin's effect over the time since the last update.
  std::map<int, double> outputs;
  const double window = now - windowStart_;
  for (auto& [pin, track] : pins_) {
    // Adds the stretch from the last change up to now, which no change has closed yet.
    if (track.level == 1) track.highMs += now - track.lastMs;
    track.lastMs = now;
    while (!track.changedAt.empty() && track.changedAt.front() < now - kRecentMs)
      track.changedAt.pop_front();
    // A duty of 128 gives 128 / 255, rounded to 0.5. A pin that toggled at least kFastChanges
    // times shows its share of high time instead, so 5 ms high in a window of 20 ms gives 0.25; a
    // slower one shows its plain level. Undriven pins are left out.
    if (track.duty >= 0)
      outputs[pin] = quantized(track.duty / 255.0);
    else if (track.level >= 0)
      outputs[pin] = track.changes >= kFastChanges && window > 0
                         ? quantized(track.highMs / window)
                         : track.level;
    track.highMs = 0;
    track.changes = 0;
  }
  windowStart_ = now;
  keepPace(now);

  // A monitor at another speed than the sketch's reads what a real one would: garbled bytes.
  const std::optional<unsigned> sketchBaud = board_->serialBaud();
  // A difference of up to 5 percent is still readable: 117647 against 115200 is off by 2447, below
  // the limit of 5760. Waiting for a line means that a silent sketch brings no complaint.
  const bool mismatched = monitorLine_ && sketchBaud && !lines.empty() &&
                          std::abs(static_cast<double>(*sketchBaud) - monitorBaud_) > 0.05 * monitorBaud_;
  // The exchange runs only on a mismatch, so the message appears once per connection and not with
  // each batch.
  if (mismatched && !std::exchange(speedTold_, true))
    ws_.chat().append(Role::system,
                      fillText(ws_.texts().monitorSpeedMismatch,
                               {{"board", std::to_string(nearestBaud(*sketchBaud))},
                                {"monitor", std::to_string(monitorBaud_)}}));
  for (std::string& line : lines) {
    // Replaces the line itself, so the recent lines kept for the tutor show the same garbling the
    // child sees.
    if (mismatched) line = garbled(line);
    if (monitorLine_) monitorLine_(line);
    lines_.push_back(std::move(line));
    if (lines_.size() > kRecentLines) lines_.pop_front();
  }
  // What the pins show moves only the live parts: nothing else is made again for it.
  if (outputs != ws_.state().virtualBoard.outputs)
    ws_.editLive([&](VirtualBoardState& v) { v.outputs = std::move(outputs); });
  // The watch is moved on to the present at each flush, since a look may change with time alone,
  // without a pin change.
  if (!watch_.empty() && (watch_.at(now) | watchedChanged))
    ws_.editLive([&](VirtualBoardState& v) {
      for (auto& [part, look] : watch_.looks()) v.watched[part] = std::move(look);
    });
  // Comes last, so the final pins and lines are delivered before stop() clears the state. board_
  // is gone after this.
  if (ended) {
    const TextTable& t = ws_.texts();
    ws_.chat().append(Role::ai, std::string(*ended == SimEnd::crashed ? t.simCrashed : t.simFinished));
    stop();
  }
}

// Compares simulated time with the loop's clock over a sliding window and records whether the
// board lags behind.
void VirtualBoardFlow::keepPace(double simulatedMs) {
  const double clock = static_cast<double>(ws_.loop().now().count());
  pace_.emplace_back(clock, simulatedMs);
  while (pace_.size() > 2 && pace_.front().first < clock - kPaceWindowMs) pace_.pop_front();
  const double spent = clock - pace_.front().first;
  // With less than half a window of history, one slow moment at the start would decide the result.
  if (spent < kPaceWindowMs / 2) return;
  // Slower than four fifths of the clock says so; back to within a twentieth says it is over.
  const double pace = (simulatedMs - pace_.front().second) / spent;
  // The two limits keep the notice from flickering. 1500 simulated ms in 2000 ms is 0.75 and
  // counts as slow; at 0.9 the notice stays as it was, and from 0.95 on it goes away.
  const bool slow = ws_.state().virtualBoard.slow ? pace < 0.95 : pace < 0.8;
  if (slow != ws_.state().virtualBoard.slow)
    ws_.edit([&](WorkspaceState& s) { s.virtualBoard.slow = slow; });
}

std::optional<tutor::VirtualBoardReport> VirtualBoardFlow::report() const {
  if (!board_) return std::nullopt;
  const double now = board_->simulatedMs();
  tutor::VirtualBoardReport report;
  // A run shorter than kRecentMs reports its own length, so the counts of changes are not read as
  // covering more time than there was.
  report.seconds = std::min(now, kRecentMs) / 1000.0;
  // The circuit's pins first, then any other pin the sketch drives.
  std::map<int, bool> shown;
  if (const SharedCircuit& drawn = ws_.shownCircuit())
    for (const curriculum::CircuitNet& net : drawn->nets())
      for (const curriculum::CircuitEndpoint& end : net.endpoints)
        if (end.pin)
          if (const auto pin = pinOf(*end.pin)) shown[*pin] = true;
  // try_emplace() leaves existing entries alone, so a pin already marked as in the circuit stays
  // marked. The map itself orders the lines by pin number.
  for (const auto& [pin, track] : pins_)
    if (track.level >= 0 || track.duty >= 0) shown.try_emplace(pin, false);
  for (const auto& [pin, inCircuit] : shown) {
    tutor::VirtualPinReport line;
    line.name = curriculum::virtualPinName(pin, ws_.board());
    line.inCircuit = inCircuit;
    // A pin of the circuit that never changed has no track; its line then keeps the default
    // values.
    if (const auto at = pins_.find(pin); at != pins_.end()) {
      const PinTrack& track = at->second;
      line.driving = track.level >= 0 || track.duty >= 0;
      // An undriven pin or one with a duty has level -1, which is reported as 0.
      line.level = std::max(track.level, 0);
      if (track.duty >= 0) line.duty = track.duty;
      // Filtered again here because flush() trims the list only up to its own time, and the board
      // may have moved on since.
      line.changes = static_cast<int>(std::count_if(
          track.changedAt.begin(), track.changedAt.end(),
          [&](double ms) { return ms >= now - kRecentMs; }));
    }
    report.pins.push_back(std::move(line));
  }
  report.lines.assign(lines_.begin(), lines_.end());
  if (const SharedCircuit& drawn = ws_.shownCircuit()) report.parts = partLines(*drawn);
  return report;
}

// Describes the parts in words for the tutor: first the controls as the child has set them, then
// the watched parts as the sketch drives them.
std::vector<std::string> VirtualBoardFlow::partLines(const curriculum::Circuit& c) const {
  std::vector<std::string> lines;
  const VirtualBoardState& v = ws_.state().virtualBoard;
  const auto number = [](double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text);
  };
  const curriculum::CircuitControls controls = curriculum::circuitControls(c);
  // Warns about each button that leaves its pin undriven when let go. Sticks are left out.
  for (const curriculum::ButtonControl& button : controls.buttons)
    if (!button.releasedLevel && curriculum::findPartKind(c.kind(button.part))->control !=
                                     curriculum::Control::stick)
      lines.push_back(c.id(button.part) + " has no pull-up or pull-down resistor: let go, its pin " +
                      button.pin + " floats (reads at random) unless the sketch uses INPUT_PULLUP");
  for (const curriculum::SliderControl& slider : controls.sliders) {
    const double value = curriculum::sliderValue(slider.kind, v.sliderAt(curriculum::controlKey(slider)));
    const std::string& id = c.id(slider.part);
    // The kind decides the unit; a kind not listed in these three tests adds no line.
    if (slider.kind == "temperature") lines.push_back(id + " at " + number(value, 0) + " °C");
    if (slider.kind == "x" || slider.kind == "y") lines.push_back(id + " " + slider.kind + " at " + number(value, 2));
    if (slider.kind == "light" || slider.kind == "knob") lines.push_back(id + " at " + number(value, 2) + " of its range");
  }
  for (const curriculum::EchoControl& echo : controls.echoes)
    lines.push_back(c.id(echo.part) + " at " + number(curriculum::sliderValue("distance", v.sliderAt(echo.part)), 0) + " cm");
  for (const curriculum::SwitchControl& flip : controls.switches)
    lines.push_back(c.id(flip.part) + " flipped to " + (v.flipped.contains(flip.part) ? "b" : "a"));
  for (const curriculum::ButtonControl& button : controls.buttons) {
    const bool held = v.held.contains(button.part);
    lines.push_back(c.id(button.part) + (button.gesture == "wave"   ? (held ? " seeing motion" : " seeing no motion")
                                         : button.gesture == "tilt" ? (held ? " tilted" : " upright")
                                                                    : (held ? " pressed" : " not pressed")));
  }
  for (const auto& [part, look] : v.watched) {
    const std::string_view shows = curriculum::shownBy(c.kind(part));
    // The angle is optional, and without one no line is written, so no position is made up.
    if (shows == "angle" && look.angle) lines.push_back(c.id(part) + " at " + number(*look.angle, 0) + "°");
    if (shows == "pitch") lines.push_back(c.id(part) + (look.pitch > 0 ? " playing " + number(look.pitch, 0) + " Hz" : " silent"));
    if (shows == "text") {
      // Custom characters as a block, so no control byte reaches the tutor.
      const auto shown = [](std::string line) {
        std::string out;
        // The test for zero or more matters where char is signed: bytes of non-ASCII text are
        // negative there and would otherwise be replaced as well.
        for (const char ch : line) out += ch >= 0 && ch < 8 ? std::string("▦") : std::string(1, ch);
        return out;
      };
      // The first reason for an empty display wins: switched off, then no contrast. The two lines
      // of text are quoted only if both are in order.
      lines.push_back(c.id(part) + (!look.on ? " is off" : !look.contrast ? " shows nothing (no contrast on v0)"
                                                                        : " shows \"" + shown(look.text[0]) + "\" / \"" +
                                                                              shown(look.text[1]) + "\""));
    }
    if (shows == "rows") {
      std::string rows;
      // The rows are joined with single spaces and none in front, so the tutor reads them as one
      // line.
      for (const std::string& row : curriculum::matrixRows(look)) rows += (rows.empty() ? "" : " ") + row;
      lines.push_back(c.id(part) + (look.on ? " lights the rows " + rows : " is asleep (lc.shutdown(0, false) wakes it)"));
    }
  }
  return lines;
}

}  // namespace wirelet::workspace
