#include "workspace/workspace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/iso_time.h"
#include "base/js_text.h"
#include "base/uuid.h"
#include "relay/providers.h"
#include "workspace/run_flow.h"

namespace wirelet::workspace {

namespace {

constexpr std::chrono::milliseconds kCodeSaveDelay{700};
constexpr std::chrono::milliseconds kCopiedFor{1600};

std::string lessonMessage(Lang lang, std::size_t index, const curriculum::Lesson& lesson) {
  const std::string number = std::to_string(index + 1);
  const std::string_view code = base::langCode(lang);
  return fillText(uiTexts(lang).lessonMsg, {{"number", number},
                                            {"title", lesson.title.in(code)},
                                            {"stars", lesson.stars},
                                            {"intro", lesson.intro.in(code)}});
}

}  // namespace

std::string_view viewName(View view) {
  return view == View::breadboard ? "breadboard" : "schematic";
}

std::string_view tabName(Tab tab) {
  return tab == Tab::code ? "code" : "circuit";
}

Workspace::Workspace(const ports::PortRegistry& ports, base::EventLoop& loop)
    : ports_(ports),
      loop_(loop),
      stores_(ports),
      settings_(hub_, ports, stores_, chat_, [this] { return state_.lang; }) {
  // After every change: a store that fell behind is told once and written again until it works.
  // After every change: a store that fell behind is told once and written again until it works;
  // where the child is, and the chat, are written down.
  hub_.setSettle([this] {
    storeHealth_.check();
    tellSetAside();
    keepPlace();
    keepChatSoon();
  });
  // What the child asked before an AI was chosen is asked again once a grown-up chose one.
  settings_.setOnSaved([this] {
    if (!state_.unsentForAI || !idle() || !flows_.tutor) return;
    std::string asked = std::move(*state_.unsentForAI);
    edit([](WorkspaceState& s) { s.unsentForAI.reset(); });
    flows_.tutor->runTutorTurn(std::move(asked), "");
  });
  state_.lang = stores_.loadLang();
  // The open course decides board, circuit and code, so it is read first.
  std::optional<OpenedCourse> opened = stores_.loadOpenCourse();
  if (opened) state_.currentCourse = std::move(opened->course);
  const std::optional<std::string> courseBoard =
      state_.currentCourse ? state_.currentCourse->boardId() : std::nullopt;
  state_.boardId = courseBoard && !courseBoard->empty() ? *courseBoard : stores_.loadBoardId();
  setLessons();
  std::vector<std::string> lessonIds;
  for (const curriculum::Lesson& lesson : lessons_) lessonIds.push_back(lesson.id);
  stores_.migrateCircuitOverrides(board().id, lessonIds);
  if (const std::optional<Place> place = stores_.loadPlace()) {
    const auto at = std::find(lessonIds.begin(), lessonIds.end(), place->lessonId);
    if (at != lessonIds.end()) state_.lessonIdx = static_cast<std::size_t>(at - lessonIds.begin());
    if (place->tab == tabName(Tab::code)) state_.tab = Tab::code;
    if (place->view == viewName(View::breadboard)) state_.view = View::breadboard;
    keptPlace_ = place;
  }
  state_.child = stores_.loadChildProfile();
  const curriculum::Lesson& lesson = currentLesson();
  if (state_.currentCourse) {
    state_.circuit = std::move(opened->circuit);
    state_.code = state_.currentCourse->code();
  } else {
    state_.circuit = lessonCircuit(lesson);
    state_.code = lessonCode();
  }
  restoreChat();
  tellSetAside();
}

void Workspace::tellSetAside() {
  const std::vector<std::string> aside = stores_.takeSetAside();
  if (aside.empty()) return;
  std::string keys;
  for (const std::string& name : aside) keys += (keys.empty() ? "" : ", ") + name;
  appendSystem(fillText(texts().storeSetAside, {{"keys", keys}}));
}

Workspace::~Workspace() {
  // The last chance to write what the child made: typing the autosave still held, and whatever
  // a failing store kept in memory.
  try {
    flushCodeSave();
    keepChat();
    ports_.getStorage().flush();
  } catch (...) {
  }
  hub_.setSettle(nullptr);
}

void Workspace::start() {
  storeHealth_.watch();
  if (toolchainAvailable()) refreshPorts(false);
  if (flows_.updates && updatesAvailable()) flows_.updates->checkForUpdates(false);
}

const curriculum::Board& Workspace::board() const {
  return curriculum::boardById(state_.boardId);
}

const curriculum::Lesson& Workspace::currentLesson() const {
  return state_.lessonIdx < lessons_.size() ? lessons_[state_.lessonIdx] : lessons_.front();
}

bool Workspace::toolchainAvailable() const {
  return ports_.getToolchain().available();
}

bool Workspace::updatesAvailable() const {
  return ports_.getUpdater().available() && !updatedBySystem();
}

bool Workspace::updatedBySystem() const { return ports_.getUpdater().installedBySystem(); }

void Workspace::setLessons() {
  lessons_ = curriculum::lessonsForBoard(board());
}

SharedCircuit Workspace::lessonCircuit(const curriculum::Lesson& lesson) const {
  if (SharedCircuit stored = stores_.loadLessonCircuit(state_.boardId, lesson.id)) return stored;
  return lesson.circuitModel;
}

std::string Workspace::systemPrompt() const {
  const std::string_view code = base::langCode(state_.lang);
  tutor::TurnContext context;
  context.lang = state_.lang;
  context.board = &board();
  if (state_.child) {
    context.child = tutor::PromptChild{state_.child->name(),
                                       base::jsText(base::member(state_.child->record, "age"))};
  }
  if (state_.currentCourse) context.courseName = state_.currentCourse->name();
  context.lessonTitle = currentLesson().title.in(code);
  if (!state_.currentCourse) {
    const curriculum::Lesson& lesson = currentLesson();
    // A starter sketch that already does it all is no hint: the editor's code says as much.
    context.goal = tutor::PromptGoal{lesson.id, lesson.goal.in(code), isLessonDone(lesson.id),
                                     lesson.solution == lesson.code.en ? "" : lesson.solution};
  }
  for (const curriculum::Lesson& lesson : lessons_)
    context.lessons.push_back({lesson.id, lesson.title.in(code)});
  for (const Course& course : stores_.listCourses())
    context.savedCourses.push_back({course.id(), course.name()});
  context.code = state_.code;
  context.circuit = state_.circuit.get();
  if (flows_.virtualBoard) context.virtualBoard = flows_.virtualBoard->report();
  context.plotSummary =
      plot_.data().summary(static_cast<double>(loop_.now().count()), 30'000, state_.lang);
  if (context.virtualBoard) {
    // The virtual board's own lines, whether or not the monitor strip shows them.
    context.boardOutput = std::move(context.virtualBoard->lines);
    context.virtualBoard->lines.clear();
  } else {
    // What the board said last, oldest first; the monitor's own notes are not the board's words.
    for (auto it = state_.monitor.lines.rbegin();
         it != state_.monitor.lines.rend() && context.boardOutput.size() < tutor::kBoardOutputLines;
         ++it)
      if (it->note == MonitorNote::none) context.boardOutput.push_back(it->text);
    std::reverse(context.boardOutput.begin(), context.boardOutput.end());
  }
  return tutor::buildSystemPrompt(context);
}

std::string Workspace::openLine() const {
  if (state_.currentCourse)
    return fillText(texts().courseGreeting, {{"name", state_.currentCourse->name()}});
  return lessonMessage(state_.lang, state_.lessonIdx, currentLesson());
}

std::vector<ChatMessage> Workspace::greeting() const {
  std::vector<ChatMessage> messages;
  const auto line = [&](std::string text) {
    ChatMessage message;
    message.role = Role::ai;
    message.text = std::move(text);
    messages.push_back(std::move(message));
  };
  if (!state_.child) {
    for (std::string_view text : texts().onboarding) line(std::string(text));
    if (state_.currentCourse) line(openLine());
    return messages;
  }
  for (std::string& text : welcomeLines(state_.lang, state_.child->name(), board().name))
    line(std::move(text));
  line(openLine());
  return messages;
}

void Workspace::greetAfresh() {
  chat_.clear();
  for (ChatMessage& message : greeting()) chat_.append(message.role, std::move(message.text));
}

// ---- switches ---------------------------------------------------------------------------------

void Workspace::endConversation() {
  state_.history.clear();
  chat_.newConversation();
}

void Workspace::switchLanguage(Lang lang) {
  if (lang == state_.lang) return;
  StateChange change(*this);
  const bool untouched = !state_.currentCourse && isStarter(state_.code);
  state_.lang = lang;
  stores_.saveLang(lang);
  if (untouched) changeCode(currentLesson().code.in(base::langCode(lang)), true);
  state_.runLog.clear();
  endConversation();
  appendSystem(texts().langDivider);
  for (ChatMessage& message : greeting()) chat_.append(message.role, std::move(message.text));
}

void Workspace::switchBoard(std::string_view boardId) {
  // Only the catalogue's boards can be chosen; anything else is not a board.
  if (boardId == state_.boardId || curriculum::findBoard(boardId) == nullptr) return;
  StateChange change(*this);
  // The child's own code is kept either way (as the lesson's draft, or in the course), but
  // leaving it is a step they take on purpose.
  if (state_.currentCourse || !isStarter(state_.code)) {
    state_.pendingConfirm.reset();
    state_.pendingBoard = std::string(boardId);
    return;
  }
  switchBoardNow(std::string(boardId));
}

std::vector<ports::PortInfo> Workspace::offeredPorts(std::vector<ports::PortInfo> real) const {
  std::erase_if(real, [](const ports::PortInfo& port) { return port.address == kVirtualPort; });
  if (curriculum::hasVirtualBoard(board()))
    real.push_back({std::string(kVirtualPort), std::string(texts().virtualBoard), std::nullopt,
                    std::nullopt});
  return real;
}

void Workspace::offerPortsForBoard() {
  // The virtual board comes and goes with the board; the choice falls back to a real port.
  if (state_.ports.empty() && !curriculum::hasVirtualBoard(board())) return;
  state_.ports = offeredPorts(std::move(state_.ports));
  const bool kept = std::any_of(state_.ports.begin(), state_.ports.end(),
                                [&](const ports::PortInfo& p) { return p.address == state_.port; });
  if (!kept) state_.port = choosePortAddress(state_.ports);
}

std::string Workspace::portLabel(std::string_view address) const {
  if (address == kVirtualPort) return std::string(texts().virtualBoard);
  for (const ports::PortInfo& port : state_.ports)
    if (port.address == address) return port.label;
  return std::string(address);
}

void Workspace::switchBoardNow(const std::string& boardId) {
  StateChange change(*this);
  state_.pendingBoard.reset();
  // The same lesson on the new board, where it has it; else (and after a course) the first.
  const std::string lessonId = state_.currentCourse ? std::string() : currentLesson().id;
  closeCourse();
  state_.boardId = boardId;
  offerPortsForBoard();
  forgetBoardOutput();
  stores_.saveBoardId(boardId);
  setLessons();
  state_.lessonIdx = 0;
  for (std::size_t i = 0; i < lessons_.size(); ++i)
    if (lessons_[i].id == lessonId) state_.lessonIdx = i;
  const curriculum::Lesson& lesson = currentLesson();
  changeCode(lessonCode(), true);
  state_.circuit = lessonCircuit(lesson);
  state_.runLog.clear();
  endConversation();
  // The chat stays: a divider, then the greeting for the new board.
  appendSystem(fillText(texts().boardDivider, {{"board", board().name}}));
  for (ChatMessage& message : greeting()) chat_.append(message.role, std::move(message.text));
}

void Workspace::forgetBoardOutput() {
  // The last run's pins were that board's too.
  plot_.startPins({});
  // The controls were set for the old circuit's parts: part numbers mean other parts now, and
  // each control of the next circuit starts where its part starts.
  state_.virtualBoard.sliders.clear();
  state_.virtualBoard.flipped.clear();
  if (flows_.monitor == nullptr) return;
  flows_.monitor->clear();
  flows_.monitor->portChanged();
}

void Workspace::closeCourse() {
  StateChange change(*this);
  // Whatever comes next has a sketch and circuit of its own.
  stopVirtualBoard();
  // Typing the autosave had not saved yet belongs to the course being closed.
  flushCodeSave();
  state_.currentCourse.reset();
  stores_.clearOpenCourse();
}

void Workspace::openLesson(std::size_t index) {
  StateChange change(*this);
  closeCourse();
  state_.lessonIdx = index;
  const curriculum::Lesson& lesson = currentLesson();
  changeCode(lessonCode(), true);
  state_.circuit = lessonCircuit(lesson);
  state_.runLog.clear();
  forgetBoardOutput();
  chat_.append(Role::ai, lessonMessage(state_.lang, index, lesson));
}

bool Workspace::openCourse(const Course& given) {
  StateChange change(*this);
  flushCodeSave();
  // What is stored now: the record handed in may predate an autosave (a list read when the load
  // dialog opened, or the open course itself, saved a moment ago).
  const std::optional<Course> stored = stores_.getCourse(given.id());
  const Course& course = stored ? *stored : given;
  auto circuit = curriculum::shareCircuit(course.circuit());
  if (!circuit) {
    appendSystem(texts().courseBad);
    return false;
  }
  const std::optional<std::string> courseBoard = course.boardId();
  if (courseBoard && !courseBoard->empty() && *courseBoard != state_.boardId) {
    state_.boardId = *courseBoard;
    stores_.saveBoardId(*courseBoard);
    setLessons();
    offerPortsForBoard();
  }
  stopVirtualBoard();
  forgetBoardOutput();
  state_.circuit = std::move(*circuit);
  // The course is open before its code arrives, so its own text starts no autosave.
  state_.currentCourse = course;
  changeCode(course.code(), true);
  state_.view = View::schematic;
  state_.runLog.clear();
  stores_.saveOpenCourse(course.id());
  appendSystem(fillText(texts().courseLoaded, {{"name", course.name()}}));
  return true;
}

void Workspace::patchOpenCourse(const Json& fields) {
  if (!state_.currentCourse) return;
  StateChange change(*this);
  Course patched = *state_.currentCourse;
  for (const auto& [key, value] : fields.items()) patched.record[key] = value;
  stores_.upsertCourse(patched);
  state_.currentCourse = std::move(patched);
  // A pending autosave of text the course now holds has nothing left to do.
  if (codeSaveTimer_ != 0 && codeSaveKey_.empty() &&
      state_.currentCourse->code() == codeSavePending_)
    cancelCodeSave();
}

// ---- code -------------------------------------------------------------------------------------

std::string Workspace::draftKey() const {
  return Stores::draftKey(state_.boardId, currentLesson().id);
}

bool Workspace::isStarter(std::string_view text) const {
  const curriculum::Lesson& lesson = currentLesson();
  return text == lesson.code.in("en") || text == lesson.code.in("zh");
}

std::string Workspace::lessonCode() const {
  if (auto draft = stores_.loadDraft(draftKey())) return std::move(*draft);
  return currentLesson().code.in(base::langCode(state_.lang));
}

void Workspace::changeCode(std::string text, bool outside) {
  if (outside) ++state_.codeRevision;
  if (text == state_.code) return;
  state_.code = std::move(text);
  const std::string target = state_.currentCourse ? "" : draftKey();
  // Code waiting for another place is written there first.
  if (codeSaveTimer_ != 0 && target != codeSaveKey_)
    flushCodeSave();
  else
    cancelCodeSave();
  bool removes = false;
  if (state_.currentCourse) {
    if (state_.currentCourse->code() == state_.code) return;
  } else {
    removes = isStarter(state_.code);
    // Code that came from the store (a lesson opening) needs no saving; the store is read only
    // then, never on a keystroke.
    if (outside) {
      const std::optional<std::string> draft = stores_.loadDraft(target);
      if (removes ? !draft : draft == state_.code) return;
    }
  }
  codeSavePending_ = state_.code;
  codeSaveKey_ = target;
  codeSaveRemoves_ = removes;
  codeSaveTimer_ = loop_.after(kCodeSaveDelay, [this] {
    codeSaveTimer_ = 0;
    writeCodeSave();
  });
}

void Workspace::writeCodeSave() {
  if (codeSaveKey_.empty()) {
    Json fields = Json::object();
    fields["code"] = std::move(codeSavePending_);
    patchOpenCourse(fields);
    return;
  }
  StateChange change(*this);
  if (codeSaveRemoves_)
    stores_.removeDraft(codeSaveKey_);
  else
    stores_.saveDraft(codeSaveKey_, codeSavePending_);
}

void Workspace::cancelCodeSave() {
  if (codeSaveTimer_ == 0) return;
  loop_.cancel(codeSaveTimer_);
  codeSaveTimer_ = 0;
}

void Workspace::flushCodeSave() {
  if (codeSaveTimer_ == 0) return;
  cancelCodeSave();
  writeCodeSave();
}

void Workspace::editCode(std::string text) {
  StateChange change(*this);
  changeCode(std::move(text), false);
}

void Workspace::applyCode(std::string text) {
  StateChange change(*this);
  changeCode(std::move(text), true);
  Json fields = Json::object();
  fields["code"] = state_.code;
  patchOpenCourse(fields);
  state_.tab = Tab::code;
  appendSystem(texts().codeApplied);
}

void Workspace::applyCodeFrom(std::uint64_t messageId) {
  const auto& messages = chat_.messages();
  const auto it = std::find_if(messages.begin(), messages.end(),
                               [&](const ChatMessage& m) { return m.id == messageId; });
  if (it == messages.end() || it->role != Role::ai || !it->md) return;
  if (auto sketch = extractCodeBlock(it->text)) applyCode(std::move(*sketch));
}

void Workspace::copyCode() {
  StateChange change(*this);
  auto copied = std::expected<void, std::string>();
  if (flows_.pageHands)
    state_.handOver = {(state_.handOver ? state_.handOver->seq : 0) + 1, "copy", "", state_.code};
  else
    copied = flows_.clipboard != nullptr
                 ? flows_.clipboard->copyText(state_.code)
                 : std::expected<void, std::string>(std::unexpected("no clipboard"));
  if (!copied) {
    appendSystem(texts().copyFailed);
    return;
  }
  state_.copied = true;
  // Each copy brings its own reset; an earlier one is left to run.
  loop_.after(kCopiedFor, [alive = alive_.weak()] {
    if (auto* self = alive.get())
      self->edit([](WorkspaceState& s) { s.copied = false; });
  });
}

void Workspace::saveSketch() {
  const std::string name = state_.currentCourse
                               ? state_.currentCourse->name()
                               : currentLesson().title.in(base::langCode(state_.lang));
  const auto report =
      [alive = alive_.weak()](SketchFiles::Saved saved) {
        auto* self = alive.get();
        if (saved || !self) return;
        Workspace& ws = *self;
        StateChange change(ws);
        ws.appendSystem(ws.texts().saveFailed);
      };
  offerFile(sketchFileName(name), state_.code, report);
}

void Workspace::offerFile(std::string name, std::string text,
                          std::function<void(SketchFiles::Saved)> report) {
  if (flows_.pageHands) {
    edit([&](WorkspaceState& s) {
      s.handOver = {(s.handOver ? s.handOver->seq : 0) + 1, "save", name, std::move(text)};
    });
    return report(std::optional<std::string>(std::move(name)));
  }
  if (flows_.files == nullptr) return report(std::unexpected("no file dialog"));
  flows_.files->saveSketch(name, std::move(text), std::move(report));
}

void Workspace::setTab(Tab tab) {
  edit([&](WorkspaceState& s) { s.tab = tab; });
}

void Workspace::setView(View view) {
  edit([&](WorkspaceState& s) { s.view = view; });
}

const SharedCircuit& Workspace::shownCircuit() const {
  return state_.circuit ? state_.circuit : currentLesson().circuitModel;
}

bool Workspace::ownCircuit() const {
  return state_.currentCourse || (state_.circuit && state_.circuit != currentLesson().circuitModel);
}

void Workspace::setInput(std::string text) {
  ChangeHub::Scope scope(hub_);
  ++inputRevision_;
  state_.input = std::move(text);
}

namespace {
// The number a run of ASCII digits stands for (held at a billion, far beyond any list), or none
// for any other text.
std::optional<std::size_t> digitsValue(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::size_t value = 0;
  for (char c : text)
    value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(c - '0'), 1'000'000'000);
  return value;
}
}  // namespace

void Workspace::submitInput() {
  const std::string text(base::jsTrim(state_.input));
  if (text.empty() || !idle()) return;
  StateChange change(*this);
  state_.input.clear();
  if (state_.awaitingPortPick) {
    const std::optional<std::size_t> n = digitsValue(text);
    if (n && *n >= 1 && *n <= state_.ports.size()) return pickPort(*n, text);
  }
  if (flows_.tutor) flows_.tutor->runTutorTurn(text, text);
}

void Workspace::quickAction(std::size_t index) {
  const auto& actions = texts().quickActions;
  if (index >= actions.size() || !idle() || !flows_.tutor) return;
  const QuickAction& action = actions[index];
  flows_.tutor->runTutorTurn(std::string(action.prompt),
                             std::string(action.icon) + " " + std::string(action.label));
}

void Workspace::pickPort(std::size_t n, std::string typed) {
  if (n < 1 || n > state_.ports.size()) return;
  StateChange change(*this);
  const ports::PortInfo& entry = state_.ports[n - 1];
  state_.port = entry.address;
  state_.awaitingPortPick = false;
  chat_.append(Role::user, std::move(typed));
  chat_.append(Role::ai, fillText(texts().portPicked, {{"label", entry.label}}));
}

void Workspace::choosePort(std::string_view address) {
  const auto& listed = state_.ports;
  const bool known =
      listed.empty() ? address.empty()
                     : std::any_of(listed.begin(), listed.end(), [&](const ports::PortInfo& entry) {
                         return entry.address == address;
                       });
  if (!known) return;
  edit([&](WorkspaceState& s) { s.port = std::string(address); });
  if (flows_.monitor) flows_.monitor->portChanged();
}

}  // namespace wirelet::workspace
