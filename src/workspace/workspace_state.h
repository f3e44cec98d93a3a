#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/lang.h"
#include "curriculum/circuit.h"
#include "ports/registry.h"
#include "tutor/tools.h"
#include "workspace/device_state.h"
#include "workspace/stores.h"

namespace wirelet::workspace {

using curriculum::SharedCircuit;

enum class View { schematic, breadboard };
enum class Tab { circuit, code };
enum class RunState { idle, running, done, error };

std::string_view viewName(View view);
std::string_view tabName(Tab tab);

// Everything the workspace screen shows and remembers while it runs.
struct WorkspaceState {
  Lang lang = Lang::en;
  std::string boardId;
  std::optional<ChildProfile> child;
  std::size_t lessonIdx = 0;
  std::optional<Course> currentCourse;
  // None, the current lesson's own model (shared: identity tells it from an equal copy), or a
  // record of the workspace's own. Never changed in place: a new circuit is a new record.
  SharedCircuit circuit;
  View view = View::schematic;
  Tab tab = Tab::circuit;
  std::string code;
  // Grows whenever something other than the editor replaces `code`, so the editor knows when to
  // take the text over and never overwrites the child's own keystrokes with an echo.
  std::uint64_t codeRevision = 0;
  // Grows when a lesson is done, so what shows the progress is made again.
  std::uint64_t progressRevision = 0;
  std::optional<tutor::TutorAction> pendingConfirm;
  // A board the child chose while the editor holds their own code: switched once they agree.
  std::optional<std::string> pendingBoard;
  // The child asked to start the lesson over: done once they agree.
  bool pendingRestart = false;
  bool copied = false;
  // What the page carries out itself: copy the text, or save it as a download named `name`.
  // `seq` grows with each, so the page does each once.
  struct HandOver {
    std::uint64_t seq = 0;
    std::string kind;  // "copy" or "save"
    std::string name;
    std::string text;
  };
  std::optional<HandOver> handOver;
  std::string input;
  int circuitRetries = 0;
  std::optional<std::string> pendingCircuitError;
  std::optional<std::string> pendingGreeting;
  // What the child asked while no AI was chosen: asked again once one is.
  std::optional<std::string> unsentForAI;

  // The tutor turn.
  bool busy = false;
  bool thinking = false;
  std::vector<ports::ModelMessage> history;

  // Ports and runs.
  std::vector<ports::PortInfo> ports;
  std::string port;
  bool awaitingPortPick = false;
  std::string runLog;
  RunState runState = RunState::idle;
  bool running() const { return runState == RunState::running; }
  int elapsed = 0;
  MonitorState monitor;
  VirtualBoardState virtualBoard;
};

}  // namespace wirelet::workspace
