#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <span>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "curriculum/boards.h"
#include "curriculum/lessons.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

// What the circuit panel shows: the schematic or the breadboard picture of the workspace's
// circuit (or, without one, of the lesson's model) in the child's language, with the build steps
// under the breadboard; the lesson's hand-laid drawing when there is nothing to draw or a
// renderer fails.
struct CircuitDrawing {
  std::string svg;
  std::vector<std::string> steps;  // breadboard only
};
CircuitDrawing chooseDrawing(View view, const SharedCircuit& circuit, const curriculum::Lesson& lesson,
                             const curriculum::Board& board, base::Lang lang);

// Turns the workspace state into the JSON the page draws. Top-level keys are the slices the page
// receives separately:
//   lang, texts (every single text of the language), header {sub, boards [{id, name, short}], boardId},
//   updateBar (null | {text, button, updating}), confirm (null | {kind, text, no, yes}),
//   runBar (null | {hint, elapsed}), messages [{id, role, text, md, apply, live?}], thinking, busy, running,
//   quickActions [{icon, label, prompt}], input, tab, title,
//   circuitPanel {view, drawing, steps [text], parts (null while a course is open), loadDisabled},
//   code {revision, text}, copied, handOver (null | {seq, kind ("copy" | "save"), name, text}),
//   toolbar {options [{value, text}], port, refresh, board (short name), fqbn, run, runDisabled}, runLog,
//   settings (null | {providers [{id, label}], provider, model, key, keyPlaceholder, hint, test
//             ("idle" | "running" | "ok" | "failed"), testText, error, canUpdate}),
//   load (null | {lessons [{title, stars, active}], courses [{id, name}]}),
//   monitor {open, state, status, baud, bauds, ending, endings [{value, text}]},
//   monitorLines {reset, add [line | {note}]}: the page drops its lines on reset, appends `add`
//                and keeps the newest 5,000.
//   plot: the plotter's series and the virtual board's pins over time, as PlotLog::patchFor.
// Drawings are remembered between calls, so redrawing the chat does not render the circuit again.
class ViewModelBuilder {
 public:
  // The whole view model.
  nlohmann::ordered_json build(const Workspace& workspace);
  // Every slice but the messages, which the publisher compares as they are.
  nlohmann::ordered_json buildSlices(const Workspace& workspace);
  // The slices (as in buildSlices) whose owners changed since the last call; all of them on the
  // first call and after forget().
  nlohmann::ordered_json changedSlices(const Workspace& workspace);
  void forget() { built_ = false; }

 private:
  // Everything the coordinator's own state decides: all slices but the two dialogs.
  nlohmann::ordered_json coordinatorSlices(const Workspace& workspace);

  using Revisions = std::pair<std::uint64_t, std::uint64_t>;
  bool built_ = false;
  Revisions coordinatorRevisions_;
  std::uint64_t inputRevision_ = 0;
  std::uint64_t liveRevision_ = 0;
  Revisions settingsRevisions_;
  Revisions loadRevisions_;

  struct DrawingKey {
    SharedCircuit circuit;  // kept alive so its address cannot be reused by another record
    const std::string* fixed = nullptr;
    std::string boardId;
    View view = View::schematic;
    base::Lang lang = base::Lang::en;
    bool operator==(const DrawingKey&) const = default;
  };
  DrawingKey drawingKey_;
  CircuitDrawing drawing_;
  bool haveDrawing_ = false;
};

// The messages as the page receives them.
nlohmann::ordered_json messagesJson(std::span<const ChatMessage> messages);

// The slices of `after` that differ from `before`. The code travels only with a new revision, so
// the editor's own text is not echoed back to it.
nlohmann::ordered_json diffViewModel(const nlohmann::ordered_json& before,
                                     const nlohmann::ordered_json& after);

// Keeps the page in step with the workspace: after every change it sends the slices that changed
// and how the page's copy of the chat becomes the workspace's, the first time all of them:
//   messages {"from": k, "items": [...]}: keep the first k messages and append the items;
//   messages {"from": k, "grow": {add, live, apply}}: message k, the last, gets `add` at its end.
class ViewPublisher {
 public:
  using Send = std::function<void(const nlohmann::ordered_json& patch)>;
  ViewPublisher(Workspace& workspace, Send send);
  ~ViewPublisher();
  ViewPublisher(const ViewPublisher&) = delete;
  ViewPublisher& operator=(const ViewPublisher&) = delete;

  void publish();
  // Sends every slice again, for a page that has just (re)loaded.
  void resend();
  // The view model the page holds once the last change is published.
  nlohmann::ordered_json current() const;

 private:
  Workspace& workspace_;
  Send send_;
  ChangeHub::ObserverId observer_ = 0;
  ViewModelBuilder builder_;
  nlohmann::ordered_json slices_ = nlohmann::ordered_json::object();
  // What the page holds of each message: which revision, and how long its text is.
  struct Sent {
    std::uint64_t id = 0;
    std::uint64_t rev = 0;
    std::size_t size = 0;
  };
  std::vector<Sent> sent_;
  // What the page holds of the monitor's lines.
  bool linesSent_ = false;
  std::uint64_t sentClears_ = 0;
  std::uint64_t sentAdded_ = 0;
  base::Lang sentLang_ = base::Lang::en;
  PlotSent plotSent_;  // what the page holds of the plotter
};

}  // namespace wirelet::workspace
