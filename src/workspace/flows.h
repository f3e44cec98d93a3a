#pragma once

// The flows built around the workspace, as the workspace calls them.

#include <cstdint>
#include <optional>
#include <string>

#include "tutor/prompt.h"
#include "workspace/code_panel.h"
#include "workspace/device_state.h"

namespace wirelet::workspace {

// The flows built around the workspace. The workspace calls them; they change its state through
// Workspace::edit and the chat log.
class TutorTurns {
 public:
  virtual ~TutorTurns() = default;
  // One tutor turn; an empty bubble text shows no child bubble.
  virtual void runTutorTurn(std::string modelText, std::string bubbleText) = 0;
};

class RunFlow {
 public:
  virtual ~RunFlow() = default;
  virtual void refreshPorts(bool remindIfNone) = 0;
  virtual void startRun() = 0;
};

// An update on offer: the version the update bar names, the offer kept for installing.
struct UpdateState {
  std::optional<std::string> offer;
  std::optional<ports::UpdateOffer> held;
  bool updating = false;
};

class UpdateFlow {
 public:
  virtual ~UpdateFlow() = default;
  virtual void checkForUpdates(bool announce) = 0;
  virtual void installUpdate() = 0;
  // The update bar's slice, and its revision.
  virtual const UpdateState& state() const = 0;
  virtual std::uint64_t revision() const = 0;
  // The version running now; empty when it is not known.
  virtual const std::string& runningVersion() const = 0;
};

// The serial monitor: the strip's controls, and the port handed over around an upload.
class MonitorFlow {
 public:
  virtual ~MonitorFlow() = default;
  virtual void setOpen(bool open) = 0;
  virtual void setBaud(unsigned baud) = 0;
  virtual void setEnding(LineEnding ending) = 0;
  // Sends `text` with the chosen line ending while connected.
  virtual void sendLine(std::string text) = 0;
  virtual void clear() = 0;
  // The chosen port changed: an open monitor follows it.
  virtual void portChanged() = 0;
  // An upload needs the port: let go of it; and after it, take it again.
  virtual void release() = 0;
  virtual void resume() = 0;
};

// The sketch on a simulated board: started by ▶ Run on the virtual board, stopped by another run
// or by switching board, lesson or course.
class VirtualBoard {
 public:
  virtual ~VirtualBoard() = default;
  // Runs the compiled sketch in `elf` from the start; a run going on stops first.
  virtual void start(std::string elf) = 0;
  // Stops a run, if any; the circuit goes still.
  virtual void stop() = 0;
  // The circuit's button (part index) held down or let go.
  virtual void press(int part, bool down) = 0;
  // The circuit's light or knob slider (part index) moved to `value` (0–1023).
  virtual void slide(int part, int value) = 0;
  // What the board did lately, for the tutor; none when it is not running.
  virtual std::optional<tutor::VirtualBoardReport> report() const = 0;
  // The circuit on screen was replaced: its buttons and sliders drive the board from now on.
  virtual void circuitChanged() {}
};

struct Flows {
  TutorTurns* tutor = nullptr;
  RunFlow* run = nullptr;
  UpdateFlow* updates = nullptr;
  Clipboard* clipboard = nullptr;
  SketchFiles* files = nullptr;
  MonitorFlow* monitor = nullptr;
  VirtualBoard* virtualBoard = nullptr;
  // The page copies and saves for itself (a browser on another machine, where this host's
  // clipboard and dialogs reach nobody): the text is handed over in the view model instead.
  bool pageHands = false;
};

}  // namespace wirelet::workspace
