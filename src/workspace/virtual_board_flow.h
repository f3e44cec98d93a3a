#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/liveness.h"
#include "ports/devices.h"
#include "workspace/batch_timer.h"
#include "workspace/monitor_flow.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

using ports::SimEnd;
using ports::SimPinChange;
using ports::SimulationEvents;
using ports::SimulatorRun;
using ports::SimulatorStarter;

// The virtual board of the workspace: runs the sketch the run flow built, turns its pins into
// the circuit's life (at most one update every kBatch, so about 30 a second), takes the child's
// buttons and sliders to its inputs, and serves the serial monitor on kVirtualPort.
class VirtualBoardFlow final : public VirtualBoard {
 public:
  static constexpr std::chrono::milliseconds kBatch{33};
  // What the tutor hears about: the last five simulated seconds, the last serial lines.
  static constexpr double kRecentMs = 5000;
  static constexpr std::size_t kRecentLines = 20;
  // A pin that changes at least this often within one update shows the share of time it was
  // high (a tone, a software PWM) rather than whatever level it had at that moment.
  static constexpr int kFastChanges = 3;

  VirtualBoardFlow(Workspace& ws, SimulatorStarter starter);
  ~VirtualBoardFlow() override;
  VirtualBoardFlow(const VirtualBoardFlow&) = delete;
  VirtualBoardFlow& operator=(const VirtualBoardFlow&) = delete;

  void start(std::string elf) override;
  void stop() override;
  void press(int part, bool down) override;
  void slide(int part, int value) override;
  std::optional<tutor::VirtualBoardReport> report() const override;
  void circuitChanged() override;

  // The serial monitor's opener: the virtual board behind kVirtualPort, `real` for the rest.
  SerialOpener serialOpener(SerialOpener real);

 private:
  // Watches the shown circuit's piezos, servos and displays afresh.
  void watchParts();
  // The pin timeline's rows: the circuit's pins with the parts on them.
  std::vector<PinTrace> timelineRows() const;
  // What the child has set and what the watched parts show, a line each for the tutor.
  std::vector<std::string> partLines(const curriculum::Circuit& circuit) const;
  // What the board's thread hands over, taken in on the window's thread.
  struct Inbox {
    std::mutex mutex;
    std::vector<SimPinChange> pins;
    std::deque<std::string> lines;
    std::optional<SimEnd> ended;
    bool posted = false;
  };
  // What one pin has done, kept on the window's thread.
  struct PinTrack {
    int level = -1;  // -1: not driving a level
    int duty = -1;   // -1: no PWM
    double lastMs = 0;
    double highMs = 0;  // time high since the last update
    int changes = 0;    // since the last update
    std::deque<double> changedAt;  // within the last kRecentMs
  };
  class MonitorLink;

  void flush();
  // Tells whether the board keeps up with the clock, from the updates of the last kPaceWindowMs.
  void keepPace(double simulatedMs);
  static constexpr double kPaceWindowMs = 3000;
  void applyInputs();
  // The Arduino pin a circuit pin role stands for.
  std::optional<int> pinOf(const std::string& role) const;

  Workspace& ws_;
  SimulatorStarter starter_;
  std::unique_ptr<SimulatorRun> board_;
  std::shared_ptr<Inbox> inbox_;
  std::map<int, PinTrack> pins_;
  curriculum::PartWatch watch_;  // the shown circuit's parts that listen to timing
  std::map<int, base::TimerId> lingering_;  // motion sensors still on after the wave
  double windowStart_ = 0;
  // (clock ms, simulated ms) of the last few seconds' updates: how well the board keeps up.
  std::deque<std::pair<double, double>> pace_;
  std::set<int> floating_;  // the pins the board was told float
  std::deque<std::string> lines_;
  // The serial monitor's listener while it reads the virtual board.
  std::function<void(std::string)> monitorLine_;
  unsigned monitorBaud_ = 0;  // the speed the monitor listens at
  bool speedTold_ = false;    // the child was told the speeds differ, since the monitor opened
  BatchTimer batch_{ws_.loop(), kBatch, [this] { flush(); }};
  base::Liveness<VirtualBoardFlow> alive_{this};
};

}  // namespace wirelet::workspace
