#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/liveness.h"
#include "base/event_loop.h"
#include "base/lang.h"
#include "base/serial_speeds.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"
#include "curriculum/lessons.h"
#include "ports/registry.h"
#include "tutor/prompt.h"
#include "tutor/tools.h"
#include "workspace/chat_log.h"
#include "workspace/code_panel.h"
#include "workspace/device_state.h"
#include "workspace/dialogs.h"
#include "workspace/flows.h"
#include "workspace/plot_log.h"
#include "workspace/progress_table.h"
#include "workspace/slice.h"
#include "workspace/store_health.h"
#include "workspace/stores.h"
#include "workspace/ui_texts.h"
#include "workspace/workspace_state.h"

namespace wirelet::workspace {

using curriculum::SharedCircuit;

// The workspace controller: all state of the screen and every operation that changes it. Lives
// on the UI thread; every timer goes through the event loop.
class Workspace {
 public:
  // Restores the state from the store: the open course first, then board, lesson, circuit, code
  // and the greeting.
  Workspace(const ports::PortRegistry& ports, base::EventLoop& loop);
  // Saves code typed into an open course that the autosave timer had not saved yet.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Connects the flows; calls before this reach nothing.
  void attach(Flows flows) { flows_ = flows; }
  // The workspace is on screen: the quiet port listing (when the toolchain can work here) and the
  // quiet update check, neither awaited.
  void start();

  // Heard once at the end of every outermost change, after the state has settled, until
  // forgotten; any number may listen (a window, browser tabs).
  ChangeHub::ObserverId observe(std::function<void()> observer) {
    return hub_.addObserver(std::move(observer));
  }
  void forget(ChangeHub::ObserverId observer) { hub_.removeObserver(observer); }
  // Grows with every change of the coordinator's own state (not of the slices kept apart).
  std::uint64_t revision() const { return revision_; }
  // What moves with a keystroke in the chat input alone, and with the virtual board's pins and
  // watched parts alone: each its own revision, so neither makes the rest of the view again.
  std::uint64_t inputRevision() const { return inputRevision_; }
  std::uint64_t liveRevision() const { return liveRevision_; }

  // Where every slice announces its edits: a flow that owns a slice edits it through this hub.
  ChangeHub& changes() { return hub_; }
  // The update flow, when there is one.
  const UpdateFlow* updates() const { return flows_.updates; }

  // The chat on screen.
  ChatLog& chat() { return chat_; }
  const ChatLog& chat() const { return chat_; }
  // The two dialogs.
  SettingsDialog& settings() { return settings_; }
  const SettingsDialog& settings() const { return settings_; }
  LoadDialog& load() { return load_; }
  const LoadDialog& load() const { return load_; }
  // The plotter: the numbers the board prints, and the virtual board's pins over time.
  PlotLog& plot() { return plot_; }
  const PlotLog& plot() const { return plot_; }

  const WorkspaceState& state() const { return state_; }
  const curriculum::Board& board() const;
  const std::vector<curriculum::Lesson>& lessons() const { return lessons_; }
  // The lesson at lessonIdx, or the first one when the index lies outside the list.
  const curriculum::Lesson& currentLesson() const;
  // The circuit on screen: the workspace's own, else the current lesson's model (none for a
  // lesson without wiring).
  const SharedCircuit& shownCircuit() const;
  // Whether the circuit on screen is the child's own (the tutor's or a course's), not the open
  // lesson's model.
  bool ownCircuit() const;
  // Whether the open lesson holds work of the child's on this board: a circuit or code.
  bool lessonHasWork() const;
  const TextTable& texts() const { return uiTexts(state_.lang); }
  bool toolchainAvailable() const;
  // Whether this copy can update itself: never one the system's package manager keeps.
  bool updatesAvailable() const;
  bool updatedBySystem() const;
  bool idle() const { return !state_.busy && !state_.running(); }
  Stores& stores() { return stores_; }
  base::EventLoop& loop() { return loop_; }

  // Changes state through `edit`. Runs the idle check when `busy` or `running` changed, and tells
  // the observer once the outermost change is over. Code must change through the code operations
  // below so the autosave sees it.
  template <typename Edit>
  void edit(Edit&& edit) {
    StateChange change(*this);
    const bool busy = state_.busy, running = state_.running();
    edit(state_);
    if (busy != state_.busy || running != state_.running()) idleCheck();
  }

  // What the virtual board's pins drive and its watched parts show, edited alone.
  template <typename Edit>
  void editLive(Edit&& edit) {
    ChangeHub::Scope scope(hub_);
    ++liveRevision_;
    edit(state_.virtualBoard);
  }

  // The system prompt for a turn starting now.
  std::string systemPrompt() const;

  // Keeps the chat (a divider, then the greeting in the new language) and the child's code; an
  // untouched starter sketch follows the language.
  void switchLanguage(Lang lang);
  // With the child's own code in the editor, asks first through the confirmation bar.
  void switchBoard(std::string_view boardId);
  void closeCourse();
  void openLesson(std::size_t index);
  // "Start this lesson over": asks first, then puts the lesson's own circuit and starter code
  // back and forgets the work made in it on this board.
  void askRestartLesson();
  bool openCourse(const Course& course);
  // After a run on the virtual board (the sketch built as `elf`): the open lesson's goal is
  // judged apart, and met, the lesson is done.
  void checkLessonGoal(const std::string& elf);
  // Lesson `index` done on this board: kept once, with a cheer in the chat the first time.
  void lessonDone(std::size_t index);
  bool isLessonDone(std::string_view lessonId) const;
  std::vector<LessonDone> progress() const { return stores_.loadProgress(); }
  std::vector<ProgressRow> progressRows() const;
  // The signed-in child whose lessons these are (family accounts); none: this computer's user.
  void setProgressOwner(std::string childAccount);
  // ⚙ → progress → "export as CSV": the native save dialog, then the table; only failures told.
  void exportProgress();
  void exportPlot();  // the plotter's "Export CSV", as the progress table
  // Merges `fields` (an object) into the open course and saves it; nothing without a course.
  void patchOpenCourse(const Json& fields);

  // The editor's text after the child changed it.
  void editCode(std::string text);
  void applyCode(std::string text);
  // The "use this code" button under tutor reply `messageId`: applies the sketch in it, if any.
  void applyCodeFrom(std::uint64_t messageId);
  // The code panel's copy button: the code to the clipboard, "copied" for 1600 ms.
  void copyCode();
  // The code panel's save button: the native dialog, then the file; only failures are told.
  void saveSketch();
  void setTab(Tab tab);
  void setView(View view);
  void setInput(std::string text);
  // The chat input's submission: with a numbered port list in the chat, digits in range pick a
  // port; anything else non-blank goes to the tutor. Nothing while a turn or a run is going on.
  void submitInput();
  // The quick prompt at `index` of the current language; nothing while busy or running.
  void quickAction(std::size_t index);
  // Chooses port `n` (from 1) of the listed ports, with the child's typed text in the chat.
  void pickPort(std::size_t n, std::string typed);
  // The toolbar's ↻ and ▶ Run (and the start's quiet listing): handed to the run flow.
  void refreshPorts(bool remindIfNone = true);
  void startRun();
  // The serial monitor strip, when there is one.
  MonitorFlow* monitor() const { return flows_.monitor; }
  // The virtual board, when there is one.
  VirtualBoard* virtualBoard() const { return flows_.virtualBoard; }
  void stopVirtualBoard();
  // The listed ports and, on a board that has one, the virtual board after them.
  std::vector<ports::PortInfo> offeredPorts(std::vector<ports::PortInfo> real) const;
  // A port's name as the child sees it, in the current language.
  std::string portLabel(std::string_view address) const;
  // The update bar's button: handed to the update flow.
  void installUpdate();
  // Writes typing the autosave still holds, and what a failing store kept, before the process is
  // replaced.
  void saveNow();
  // The toolbar's port selector: one of the listed addresses (or "" when none is listed).
  void choosePort(std::string_view address);

  // A tutor action of a finished turn: run and clearCode wait for the child's answer.
  void dispatchAction(tutor::TutorAction action);
  void answerConfirmation(bool yes);
  void executeAction(const tutor::TutorAction& action);
  void greetingTurn(const std::string& title);

  // The settings dialog's "check for updates": closes it and asks the update flow.
  void requestUpdateCheck();

  // The load dialog's choices: a lesson, or the course with this id in its list (an id not in the
  // list is ignored); deleting a course keeps the dialog open.
  void pickLesson(std::size_t index);
  void pickCourse(std::string_view courseId);
  void deleteCourse(std::string_view courseId);

 private:
  // A change of the coordinator's state: announced through the hub, the observer hearing once
  // when the outermost change ends.
  class StateChange {
   public:
    explicit StateChange(Workspace& ws) : scope_(ws.hub_) { ++ws.revision_; }

   private:
    ChangeHub::Scope scope_;
  };

  void setLessons();
  SharedCircuit lessonCircuit(const curriculum::Lesson& lesson) const;
  // Replaces `code`; `outside` marks a replacement that the editor must take over. The code is
  // saved a moment later: into the open course, or as the lesson's draft.
  void changeCode(std::string text, bool outside);
  void flushCodeSave();
  void cancelCodeSave();
  void writeCodeSave();
  // The current lesson's code: the child's draft for it on this board, else its starter sketch.
  std::string lessonCode() const;
  // Whether `text` is the current lesson's starter sketch in either language.
  bool isStarter(std::string_view text) const;
  std::string draftKey() const;
  void switchBoardNow(const std::string& boardId);
  // What the board said belongs to what was open: after a board, lesson or course switch the
  // monitor starts empty, on the port chosen now, and nothing of it reaches the tutor.
  void forgetBoardOutput();
  // After a board change: the port list with or without the virtual board.
  void offerPortsForBoard();
  // Ends the conversation for running turns: the history starts afresh, a reply still streaming
  // stops where it is.
  void endConversation();
  void updateCircuit(const Json& circuit);
  void saveCourse(const std::string& name);
  void idleCheck();
  // Replaces the chat by the greeting for the current language, board, lesson and child.
  void greetAfresh();
  // The opening chat: onboarding without a child, else the welcome and what is open.
  std::vector<ChatMessage> greeting() const;
  // The line that names what is open: the lesson's message, or the course's.
  std::string openLine() const;
  // The chat kept at the last close, then a divider and what is open; the greeting when nothing
  // was kept.
  void restoreChat();
  // One line for a grown-up when stored values could not be read and were kept aside.
  void tellSetAside();
  void restartLesson();
  // A setChildInfo that would rename the child already known, or change their age.
  bool changesKnownChild(const tutor::TutorAction& action) const;
  // After every change: where the child is, and (a moment later) the chat, written down.
  void keepPlace();
  void keepChatSoon();
  void saveTable(std::string_view name, std::string table);  // the native save dialog
  void keepChat();
  void appendSystem(std::string_view text) { chat_.append(Role::system, std::string(text)); }
  // Saves `text` as `name` through the host's dialog, or hands it to the page to save.
  void offerFile(std::string name, std::string text, std::function<void(SketchFiles::Saved)> report);

  ChangeHub hub_;
  std::uint64_t revision_ = 1;
  std::uint64_t inputRevision_ = 1;
  std::uint64_t liveRevision_ = 1;
  ChatLog chat_{hub_};
  const ports::PortRegistry& ports_;
  base::EventLoop& loop_;
  Stores stores_;
  WorkspaceState state_;
  SettingsDialog settings_;
  LoadDialog load_{hub_, stores_};
  PlotLog plot_{hub_};
  StoreHealth storeHealth_{ports_, loop_, chat_, [this] { return state_.lang; }};
  std::vector<curriculum::Lesson> lessons_;  // of the current board
  Flows flows_;
  // Gone with the workspace, so a save dialog or timer answering later finds nothing to change.
  base::Liveness<Workspace> alive_{this};
  base::TimerId codeSaveTimer_ = 0;
  std::string codeSavePending_;
  std::string codeSaveKey_;      // the draft the pending code goes to; "" for the open course
  bool codeSaveRemoves_ = false;  // the pending code is the starter: the draft goes
  std::optional<Place> keptPlace_;
  std::uint64_t chatKeptAt_ = 0;  // the chat's revision last written
  base::TimerId chatKeepTimer_ = 0;
};

}  // namespace wirelet::workspace
