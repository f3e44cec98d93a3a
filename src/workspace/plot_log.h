#pragma once

// The plotter's slice: the series read from what the board prints, and on the virtual board each
// pin's level over time. Fed by the monitor and the virtual board; the page follows both as they
// grow.

#include <cstdint>
#include <deque>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ports/devices.h"
#include "workspace/plot_data.h"
#include "workspace/slice.h"

namespace wirelet::workspace {

// One pin of the virtual board over time: 0 or 1, or a PWM duty between them.
struct PinTrace {
  int pin = 0;
  std::string name;   // as printed on the board
  std::string parts;  // what the circuit hangs on it, in the child's words ("" for none)
  std::deque<PlotPoint> changes;  // oldest first
};

struct PinTimeline {
  static constexpr double kKeepMs = 60'000;
  static constexpr std::size_t kMaxChanges = 20'000;  // per pin: a tone's edges are thinned out
  std::vector<PinTrace> pins;
  std::uint64_t added = 0;   // changes ever added
  std::uint64_t starts = 0;  // grows with every run
  double now = 0;            // the run's simulated time, as last told
  std::deque<PlotAdded> recent;  // the newest changes, `series` naming the pin's row
};

struct PlotState {
  PlotData data;
  PinTimeline pins;
};

// What a page holds of the plotter, so it is sent only what it lacks.
struct PlotSent {
  bool sent = false;
  std::uint64_t clears = 0, added = 0, starts = 0, pinsAdded = 0;
  double pinsNow = 0;
};

class PlotLog {
 public:
  explicit PlotLog(ChangeHub& hub) : state_(hub) {}

  const PlotData& data() const { return state_->data; }
  const PinTimeline& pins() const { return state_->pins; }
  std::uint64_t revision() const { return state_.revision(); }

  // Lines the board printed since `fromMs`, arrived together at `toMs`: spread evenly over that
  // time, as they came out of the board one after another.
  void addLines(std::span<const std::string> lines, double fromMs, double toMs);
  void clear();

  // A run begins: the rows are the pins its circuit uses (named as printed, with their parts).
  void startPins(std::vector<PinTrace> pins);
  // What the virtual board's pins did; a pin not named yet gets a row of its own.
  void addPinChanges(std::span<const ports::SimPinChange> changes,
                     const std::function<std::string(int pin)>& nameOf);
  // The run's simulated time: told when it moved a tenth of a second, so a still pin's row
  // grows on screen too.
  void pinsReached(double ms);

 // For the page: everything, or what `sent` lacks (none when it lacks nothing), then `sent`
  // holds it all:
  //   {reset, labels [..], add [[series, ms, value]..],
  //    pins {reset, now, rows [{name, parts}], add [[row, ms, value]..]}}
  // On reset the page drops what it had and takes `add` as the whole history.
  std::optional<nlohmann::ordered_json> patchFor(PlotSent& sent) const;

 private:
  Slice<PlotState> state_;
};

}  // namespace wirelet::workspace
