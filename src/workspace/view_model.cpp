/*
 * Turns the workspace's state into the JSON the page draws and sends the page only the difference
 * from what it already holds. ViewPublisher::publish() runs on each workspace change:
 * ViewModelBuilder compares revision numbers to decide which slices to build again, and
 * diffViewModel() then drops those whose value stayed the same. Chat messages, monitor lines and
 * plotter points stay out of that comparison, each with its own record of what was sent. Those
 * records must match what the page really holds, so a page that starts afresh needs resend(),
 * which forgets them all.
 */
#include "workspace/view_model.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "curriculum/breadboard_plan.h"
#include "curriculum/circuit_life.h"
#include "curriculum/drawings.h"
#include "base/js_text.h"
#include "curriculum/part_names.h"
#include "workspace/code_panel.h"
#include "workspace/virtual_board_view.h"

namespace wirelet::workspace {

namespace {

using Json = nlohmann::ordered_json;

// The parts of the view model that depend on the language alone, built once per language.
struct LanguageSlices {
  Json texts = Json::object();
  Json quickActions = Json::array();
};

// Both languages are built on the first call and kept for the life of the program, so the returned
// reference stays valid and callers may copy from it freely. A language other than Chinese gets
// the English slices.
const LanguageSlices& languageSlices(Lang lang) {
  static const auto build = [](Lang l) {
    LanguageSlices slices;
    // The result of uiText() is dereferenced unchecked, so each key that uiTextKeys() lists must
    // have a text in both languages.
    for (std::string_view key : uiTextKeys())
      slices.texts[std::string(key)] = std::string(*uiText(l, key));
    for (const QuickAction& action : uiTexts(l).quickActions) {
      slices.quickActions.push_back(
          {{"icon", action.icon}, {"label", action.label}, {"prompt", action.prompt}});
    }
    return slices;
  };
  static const LanguageSlices english = build(Lang::en);
  static const LanguageSlices chinese = build(Lang::zh);
  return lang == Lang::zh ? chinese : english;
}

// Takes no language: the board names are sent alike to an English and a Chinese page, so one list
// serves both.
const Json& boardList() {
  static const Json list = [] {
    Json boards = Json::array();
    for (const curriculum::Board& board : curriculum::boards())
      boards.push_back({{"id", board.id}, {"name", board.name}, {"short", board.shortName}});
    return boards;
  }();
  return list;
}

// Built once per language like languageSlices(). A provider without a Chinese label appears under
// its general one, so the label is not blank merely because a translation is absent.
const Json& providerList(Lang lang) {
  static const auto build = [](Lang l) {
    Json providers = Json::array();
    for (const AIProvider& provider : aiProviders())
      providers.push_back(
          {{"id", provider.id},
           {"label", l == Lang::zh && !provider.labelZh.empty() ? provider.labelZh
                                                                 : provider.label}});
    return providers;
  };
  static const Json english = build(Lang::en), chinese = build(Lang::zh);
  return lang == Lang::zh ? chinese : english;
}

// The page matches on these strings, so renaming one means changing the page too. The return after
// the switch serves only a value outside the enum; leaving out a default lets the compiler warn
// when a new enumerator has no case.
std::string_view settingsTestName(SettingsTest test) {
  switch (test) {
    case SettingsTest::idle: return "idle";
    case SettingsTest::running: return "running";
    case SettingsTest::ok: return "ok";
    case SettingsTest::failed: return "failed";
  }
  return "idle";
}

// A reply offers its code once it is complete; looking for it while the reply streams in would
// cost the whole reply on every piece.
bool offersCode(const ChatMessage& message) {
  // The flags are tested first, so the text is searched only for a finished Markdown reply of the
  // AI.
  return message.role == Role::ai && message.md && !message.live &&
         extractCodeBlock(message.text).has_value();
}

Json messageJson(const ChatMessage& message) {
  Json json = {{"id", message.id},
               {"role", roleName(message.role)},
               {"text", message.text},
               {"md", message.md},
               {"apply", offersCode(message)}};
  // The key exists only while the reply streams; the page has to read its absence as false.
  if (message.live) json["live"] = true;
  return json;
}

Json toolbar(const Workspace& ws, const TextTable& t) {
  const WorkspaceState& s = ws.state();
  const bool available = ws.toolchainAvailable();
  Json options = Json::array();
  // With no ports the list still gets one entry with an empty value, so the menu has something to
  // show. Its text depends on whether the toolchain is there: "none found" is only a fair answer
  // when ports can be looked for.
  if (s.ports.empty()) {
    options.push_back({{"value", ""}, {"text", available ? t.portNone : t.portInsert}});
  }
  for (const ports::PortInfo& port : s.ports)
    options.push_back({{"value", port.address}, {"text", ws.portLabel(port.address)}});
  return {{"options", std::move(options)},
          {"port", s.port},
          {"refresh", available},
          {"board", ws.board().shortName},
          {"fqbn", ws.board().fqbn},
          {"run", s.running() ? t.running : t.run},
          {"runDisabled", s.running() || s.busy}};
}

// The question the bar above the chat input asks, if any.
Json confirmBar(const Workspace& ws, const TextTable& t) {
  // One question at a time, in a fixed order: a pending board change hides a pending restart, and
  // both hide an action of the tutor's that waits for a yes. The hidden question stays in the
  // state and appears once the one before it is settled.
  const WorkspaceState& s = ws.state();
  const auto bar = [&](std::string_view kind, std::string text) {
    return Json{{"kind", kind}, {"text", std::move(text)}, {"no", t.confirmNo}, {"yes", t.confirmYes}};
  };
  if (s.pendingBoard)
    return bar("board",
               fillText(t.confirmBoard, {{"board", curriculum::boardById(*s.pendingBoard).name}}));
  if (s.pendingRestart) return bar("restart", std::string(t.confirmRestart));
  // A null pointer becomes JSON null, which tells the page to show no bar. The key must still be
  // sent, because diffViewModel() does not report keys that are missing.
  if (!s.pendingConfirm) return nullptr;
  const tutor::TutorAction& action = *s.pendingConfirm;
  std::string text;
  if (const auto* info = std::get_if<tutor::SetChildInfo>(&action)) {
    // Name and age go through a profile first, so the question shows them as the profile would
    // hold them and not as the tutor wrote them.
    const ChildProfile asked = makeChildProfile(info->name, info->age, "");
    text = fillText(t.confirmRename,
                    {{"name", asked.name()}, {"age", base::jsText(base::member(asked.record, "age"))}});
  } else if (std::holds_alternative<tutor::Run>(action)) {
    text = s.port == kVirtualPort ? t.confirmRunVirtual : t.confirmRun;
  } else {
    // Every action other than a rename or a run lands here and asks about clearing. Another kind
    // of action that needs a yes must get a branch of its own above.
    text = t.confirmClear;
  }
  return bar(tutor::kindOf(action), std::move(text));
}

// What a circuit of the child's own needs, as the lesson's "Needs:" line is written.
Json neededLine(const SharedCircuit& circuit, const curriculum::Board& board, Lang lang) {
  // A missing circuit and one without parts are treated alike: the line then names just the board.
  // The null test has to come first, since the second test reads through the pointer.
  const TextTable& t = uiTexts(lang);
  if (!circuit || circuit->parts().empty())
    return fillText(t.partsNothing, {{"short", board.shortName}});
  return curriculum::fillNeeded(t.partsNeeded, *circuit, lang);
}

std::string_view monitorStateName(MonitorStatus status) {
  switch (status) {
    case MonitorStatus::closed: return "closed";
    case MonitorStatus::noPort: return "noPort";
    case MonitorStatus::connected: return "connected";
    case MonitorStatus::paused: return "paused";
    case MonitorStatus::lost: return "lost";
    case MonitorStatus::failed: return "failed";
  }
  return "closed";
}

Json monitorStrip(const Workspace& ws, const TextTable& t) {
  const MonitorState& m = ws.state().monitor;
  std::string status;
  // The closed state leaves the status empty. The other states take a text in the page's language,
  // which is why the strip is built again after a language switch.
  switch (m.status) {
    case MonitorStatus::closed: break;
    case MonitorStatus::noPort: status = t.monitorNoPort; break;
    case MonitorStatus::connected:
      // A real port by its address, the virtual board by its name.
      status = fillText(t.monitorOn,
                        {{"port", m.port == kVirtualPort ? ws.portLabel(m.port) : m.port},
                         {"baud", std::to_string(m.baud)}});
      break;
    case MonitorStatus::paused: status = t.monitorPaused; break;
    case MonitorStatus::lost: status = t.monitorLost; break;
    case MonitorStatus::failed:
      status = fillText(t.monitorFailed, {{"port", m.port}, {"error", m.error}});
      break;
  }
  // Paired with kLineEndings by position, and m.ending is used as an index into kLineEndings
  // below. The enum, that array and these texts must therefore keep the same order and length.
  const std::string_view endingTexts[] = {t.endingNone, t.endingNewline, t.endingReturn,
                                          t.endingBoth};
  Json endings = Json::array();
  for (std::size_t i = 0; i < kLineEndings.size(); ++i)
    endings.push_back({{"value", kLineEndings[i]}, {"text", endingTexts[i]}});
  return {{"open", m.open},
          {"state", monitorStateName(m.status)},
          {"status", std::move(status)},
          {"baud", m.baud},
          {"bauds", base::kBaudRates},
          {"ending", kLineEndings[static_cast<std::size_t>(m.ending)]},
          {"endings", std::move(endings)}};
}

// What the board wrote travels as a plain string and the monitor's own remarks as an object with a
// note, so a sketch that prints the same words cannot be taken for a remark. For a failed send,
// line.text holds the error and not a line from the board.
Json monitorLine(const MonitorLine& line, const TextTable& t) {
  switch (line.note) {
    case MonitorNote::none: return line.text;
    case MonitorNote::gone: return {{"note", t.monitorGone}};
    case MonitorNote::back: return {{"note", t.monitorBack}};
    case MonitorNote::sendFailed:
      return {{"note", fillText(t.monitorSendFailed, {{"error", line.text}})}};
  }
  return line.text;
}

// The lessons done, for the grown-up's page in ⚙: title, the day, which board.
Json progressRows(const Workspace& ws) {
  Json rows = Json::array();
  // The first ten characters are the length of a YYYY-MM-DD day. A shorter or empty string passes
  // through whole, because substr() from position 0 does not throw.
  for (const ProgressRow& row : ws.progressRows())
    rows.push_back({{"title", row.title}, {"at", row.at.substr(0, 10)}, {"board", row.board}});
  return rows;
}

Json settingsDialog(const Workspace& ws) {
  // The draft is only read while the dialog is open; a closed one is null.
  if (!ws.settings().isOpen()) return nullptr;
  const SettingsDraft& draft = ws.settings().draft();
  const TextTable& t = ws.texts();
  // Null when the draft names a provider that is not in the list. The key's placeholder then falls
  // back to an ellipsis, so the pointer must be tested before use.
  const AIProvider* provider = findAIProvider(draft.provider);
  const bool noKey = keyOptional(draft.provider);
  return {{"providers", providerList(ws.state().lang)},
          {"provider", draft.provider},
          {"model", draft.model},
          {"key", draft.key},
          {"keyPlaceholder", noKey ? t.setKeyNotNeeded
                                   : provider ? provider->keyHint : std::string_view("…")},
          {"hint", ws.settings().hasBuiltInAI() ? t.setHint : t.setHintDirect},
          {"test", settingsTestName(draft.test)},
          {"testText", draft.testText},
          {"error", draft.error},
          {"canUpdate", ws.updatesAvailable()},
          // Before a key is saved, a grown-up learns why the desktop may ask for a password.
          {"keyringNote", !noKey && !draft.key.empty() ? Json(t.keyringNote) : Json(nullptr)},
          {"updateNote", ws.updatedBySystem()
                             ? Json(fillText(t.updateBySystem,
                                             {{"version", ws.updates() ? ws.updates()->runningVersion()
                                                                       : std::string()}}))
                             : Json(nullptr)},
          {"progress", progressRows(ws)}};
}

// The sketch's lines a failed compile names ("wirelet_sketch.ino:12:5: error: …"), each once, in
// order: the editor marks them.
Json sketchErrorLines(std::string_view log) {
  // The set does two jobs: a line named by several errors is kept once, and the result comes out
  // in ascending order whatever the order in the log.
  std::set<int> lines;
  for (std::size_t at = log.find(".ino:"); at != std::string_view::npos; at = log.find(".ino:", at + 5)) {
    std::size_t end = at + 5;
    int number = 0;
    // At most seven digits are read, which keeps the number below ten million and so within an
    // int. The cast matters because isdigit() is undefined for negative values, which a plain char
    // holds for bytes of non-ASCII text.
    while (end < log.size() && end < at + 12 && std::isdigit(static_cast<unsigned char>(log[end])))
      number = number * 10 + (log[end++] - '0');
    // Skips a match without digits, one cut off by the end of the log, and one where no colon
    // follows the number. A number longer than seven digits falls out here too, as its eighth
    // digit stands where the colon should be.
    if (end == at + 5 || end >= log.size() || log[end] != ':') continue;
    // An error's own line, not the notes ("In file included from …", "note:") around it.
    const std::size_t lineEnd = log.find('\n', end);
    // Only the text after the number and up to the line's end is searched, so an "error" in the
    // path or on the next line does not count.
    const std::string_view rest = log.substr(end, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - end);
    if (rest.find("error") != std::string_view::npos && number > 0) lines.insert(number);
  }
  // Going through a vector gives a JSON array even when no line was found, and an empty array is
  // what clears the marks.
  return Json(std::vector<int>(lines.begin(), lines.end()));
}

Json loadDialog(const Workspace& ws) {
  const WorkspaceState& s = ws.state();
  if (!ws.load().isOpen()) return nullptr;
  const std::string_view code = base::langCode(s.lang);
  Json lessons = Json::array();
  // Fetched once, before the loop, as each lesson below is looked up in it.
  const std::vector<LessonDone> progress = ws.progress();
  for (std::size_t i = 0; i < ws.lessons().size(); ++i) {
    const curriculum::Lesson& lesson = ws.lessons()[i];
    lessons.push_back({{"title", lesson.title.in(code)},
                       {"stars", lesson.stars},
                       {"active", i == s.lessonIdx},
                       {"done", std::any_of(progress.begin(), progress.end(), [&](const LessonDone& d) {
                          return d.lessonId == lesson.id;
                        })}});
  }
  Json courses = Json::array();
  for (const Course& course : ws.load().courses()) {
    // The deleteAsk key is added just for the course being asked about, so its presence alone
    // tells the page to show the question.
    Json listed = {{"id", course.id()}, {"name", course.name()}};
    // The question in place of the course's ✕ while its deletion is asked about.
    if (course.id() == ws.load().deleting())
      listed["deleteAsk"] = fillText(ws.texts().loadDeleteAsk, {{"name", course.name()}});
    courses.push_back(std::move(listed));
  }
  // A teacher's lesson files that could not be opened, for a grown-up.
  Json problems = Json::array();
  for (const std::string& problem : curriculum::teacherLessonProblems()) problems.push_back(problem);
  return {{"lessons", std::move(lessons)}, {"courses", std::move(courses)},
          {"lessonProblems", std::move(problems)}};
}

}  // namespace

CircuitDrawing chooseDrawing(View view, const SharedCircuit& circuit, const curriculum::Lesson& lesson,
                             const curriculum::Board& board, base::Lang lang) {
  // The workspace's circuit wins; the lesson's model stands in when there is none. With neither,
  // the lesson's fixed drawing is returned without steps.
  const SharedCircuit& toDraw = circuit ? circuit : lesson.circuitModel;
  if (!toDraw) return {lesson.circuit, {}};
  if (view == View::schematic) {
    return {curriculum::renderSchematic(*toDraw, board, lang), {}};
  }
  // One plan feeds both the picture and the steps, so the holes named in the text are those drawn.
  // When no plan can be made, the fixed drawing is used and the steps stay empty, since they would
  // describe another layout.
  const auto plan = curriculum::planBreadboard(*toDraw, board);
  if (!plan) return {lesson.circuit, {}};
  return {curriculum::drawBreadboard(*toDraw, *plan, board, lang), plan->steps(*toDraw, lang)};
}

Json messagesJson(std::span<const ChatMessage> messages) {
  Json list = Json::array();
  for (const ChatMessage& message : messages) list.push_back(messageJson(message));
  return list;
}

Json monitorLinesJson(const MonitorState& monitor, const TextTable& t, std::size_t newest) {
  Json lines = Json::array();
  // The cap keeps the start iterator from running before the first line when more are asked for
  // than are held. With 3 lines and newest = 5000 all 3 are sent, oldest first.
  const std::size_t count = std::min(newest, monitor.lines.size());
  for (auto it = monitor.lines.end() - static_cast<std::ptrdiff_t>(count);
       it != monitor.lines.end(); ++it)
    lines.push_back(monitorLine(*it, t));
  return lines;
}

// Gives the chat, monitor and plotter in full, in the form a first patch has. It leaves the
// revision records alone, so calling it does not make changedSlices() miss a change.
Json ViewModelBuilder::build(const Workspace& ws) {
  Json vm = buildSlices(ws);
  vm["messages"] = messagesJson(ws.chat().messages());
  vm["monitorLines"] = {
      {"reset", true},
      {"add", monitorLinesJson(ws.state().monitor, ws.texts(), MonitorState::kMaxLines)}};
  // An empty record stands for a page that holds nothing yet. The result is dereferenced
  // unchecked, so patchFor() must return a patch for such a record.
  PlotSent fresh;
  vm["plot"] = *ws.plot().patchFor(fresh);
  return vm;
}

Json ViewModelBuilder::buildSlices(const Workspace& ws) {
  Json vm = coordinatorSlices(ws);
  vm["settings"] = settingsDialog(ws);
  vm["load"] = loadDialog(ws);
  return vm;
}

// Decides by revision numbers which groups of slices to build. A slice returned here may still
// equal the old one; diffViewModel() sorts that out afterwards.
Json ViewModelBuilder::changedSlices(const Workspace& ws) {
  Json changed = Json::object();
  // The update bar is the update flow's slice; it sits among the coordinator's.
  const Revisions coordinator{ws.revision(), ws.updates() ? ws.updates()->revision() : 0};
  // A change of the coordinator's revision rebuilds its whole group, which already holds the
  // input, the virtual board and the live parts. The finer checks are therefore needed only in the
  // other branch.
  if (!built_ || coordinator != coordinatorRevisions_) {
    Json slices = coordinatorSlices(ws);
    for (auto& [key, value] : slices.items()) changed[key] = std::move(value);
    coordinatorRevisions_ = coordinator;
  } else {
    // A keystroke, or the virtual board's pins: only what they show.
    if (ws.inputRevision() != inputRevision_) changed["input"] = ws.state().input;
    if (ws.liveRevision() != liveRevision_) {
      const SharedCircuit& shown = ws.shownCircuit();
      changed["virtualBoard"] = virtualBoardStrip(ws, shown, ws.texts());
      changed["liveParts"] = liveParts(ws, shown);
    }
  }
  // Recorded after either branch. If it were done only in the finer one, a full rebuild would be
  // followed by sending the input and live parts for consideration a second time.
  inputRevision_ = ws.inputRevision();
  liveRevision_ = ws.liveRevision();
  // The dialogs show the language and lessons the coordinator holds too.
  const Revisions settings{ws.settings().revision(), ws.revision()};
  if (!built_ || settings != settingsRevisions_) {
    changed["settings"] = settingsDialog(ws);
    settingsRevisions_ = settings;
  }
  const Revisions load{ws.load().revision(), ws.revision()};
  if (!built_ || load != loadRevisions_) {
    changed["load"] = loadDialog(ws);
    loadRevisions_ = load;
  }
  // Set last, because all three checks above must still see the first call as the first.
  built_ = true;
  return changed;
}

// Reads everything from the workspace at once and keeps nothing but the drawing, by far the
// costliest part to make again.
Json ViewModelBuilder::coordinatorSlices(const Workspace& ws) {
  const WorkspaceState& s = ws.state();
  const TextTable& t = ws.texts();
  const LanguageSlices& language = languageSlices(s.lang);
  const curriculum::Lesson& lesson = ws.currentLesson();
  const std::string_view code = base::langCode(s.lang);

  Json vm = Json::object();
  vm["lang"] = code;
  vm["texts"] = language.texts;
  vm["header"] = {{"sub", s.child ? fillText(t.sub, {{"name", s.child->name()}}) : ""},
                  {"boards", boardList()},
                  {"boardId", s.boardId}};
  const UpdateFlow* updates = ws.updates();
  // Without an offer, or without an update flow at all, the bar is null. The pointer is tested
  // first because workspaces may have no flow.
  if (updates != nullptr && updates->state().offer) {
    const UpdateState& u = updates->state();
    vm["updateBar"] = {{"text", fillText(t.updateAvailable, {{"version", *u.offer}})},
                       {"button", u.updating ? t.updating : t.updateNow},
                       {"updating", u.updating}};
  } else {
    vm["updateBar"] = nullptr;
  }
  vm["confirm"] = confirmBar(ws, t);
  if (s.runState == RunState::running) {
    // The hint moves on every 15 seconds and stays at the last one: at 40 seconds, 40 / 15 gives
    // hint 2, if there are that many. A negative time counts as 0. The list must not be empty, or
    // size() - 1 would wrap around.
    const std::size_t hint =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(s.elapsed, 0) / 15),
                              t.runHints.size() - 1);
    // The virtual board is built for and started, never flashed or sent down a cable.
    const bool virtualRun = s.port == kVirtualPort;
    // The virtual board has two hints only: its own for the first 15 seconds, then the second of
    // the general ones for as long as the run takes.
    vm["runBar"] = {{"hint", virtualRun ? (hint == 0 ? t.simRunHint : t.runHints[1]) : t.runHints[hint]},
                    {"elapsed", std::to_string(s.elapsed) + "s"}};
  } else {
    vm["runBar"] = nullptr;
  }
  vm["thinking"] = s.thinking;
  vm["busy"] = s.busy;
  vm["running"] = s.running();
  vm["quickActions"] = language.quickActions;
  vm["input"] = s.input;
  vm["tab"] = tabName(s.tab);
  const SharedCircuit& shown = ws.shownCircuit();
  // Once the circuit is the child's own, the title and the shopping list follow it.
  const bool own = ws.ownCircuit();
  // An open course gives the title before the child's own circuit does, and that before the
  // lesson. Lessons are counted from 0 inside and from 1 on the page, hence the + 1.
  if (s.currentCourse)
    vm["title"] = s.currentCourse->name();
  else if (own)
    vm["title"] = fillText(t.ownCircuitTitle, {{"number", std::to_string(s.lessonIdx + 1)}});
  else
    vm["title"] = lesson.title.in(code);

  // Holds what the drawing depends on; if none of it changed, the last drawing is reused. The
  // circuit is compared by identity, so a changed circuit has to arrive as a new object: one
  // altered in place would keep its old picture.
  const DrawingKey key{shown, &lesson.circuit, s.boardId, s.view, s.lang};
  if (!haveDrawing_ || !(key == drawingKey_)) {
    drawing_ = chooseDrawing(s.view, s.circuit, lesson, ws.board(), s.lang);
    drawingKey_ = key;
    haveDrawing_ = true;
  }
  vm["circuitPanel"] = {{"view", viewName(s.view)},
                        {"drawing", drawing_.svg},
                        {"steps", drawing_.steps},
                        {"parts", own ? neededLine(shown, ws.board(), s.lang)
                                      : Json(lesson.parts.in(code))},
                        {"restart", ws.lessonHasWork()},
                        {"loadDisabled", !ws.idle()}};
  vm["virtualBoard"] = virtualBoardStrip(ws, shown, t);
  vm["liveParts"] = liveParts(ws, shown);
  vm["code"] = {{"revision", s.codeRevision}, {"text", s.code}};
  vm["copied"] = s.copied;
  // The sequence number is part of the compared value. Copying the same text twice thus counts as
  // a change as long as the number moves on, and the page acts on it again.
  vm["handOver"] = s.handOver ? Json{{"seq", s.handOver->seq},
                                     {"kind", s.handOver->kind},
                                     {"name", s.handOver->name},
                                     {"text", s.handOver->text}}
                              : Json(nullptr);
  vm["toolbar"] = toolbar(ws, t);
  vm["runLog"] = s.runLog;
  // In any run state but an error the list is empty, which takes old marks out of the editor when
  // the next run begins.
  vm["errorLines"] = s.runState == RunState::error ? sketchErrorLines(s.runLog) : Json::array();
  vm["monitor"] = monitorStrip(ws, t);
  return vm;
}

// Walks the keys of `after` only. That lets the publisher pass just the rebuilt slices without the
// others being taken for removed.
Json diffViewModel(const Json& before, const Json& after) {
  Json patch = Json::object();
  for (const auto& [key, value] : after.items()) {
    const auto old = before.find(key);
    if (key == "code") {
      // The text is deliberately left out of the comparison: with an equal revision nothing is
      // sent even if the texts differ.
      if (old == before.end() || (*old)["revision"] != value["revision"]) patch[key] = value;
    } else if (key == "liveParts") {
      // Only the parts whose look changed travel; a part gone is sent as null.
      if (old == before.end()) {
        patch[key] = {{"reset", true}, {"set", value}};
        continue;
      }
      // With parts 1 and 2 before and parts 1 and 3 after, part 1 unchanged, the patch sets 3 to
      // its look and 2 to null. The contains() test must come first, because reading a missing key
      // of a const JSON object is undefined.
      Json set = Json::object();
      for (const auto& [part, look] : value.items())
        if (!old->contains(part) || (*old)[part] != look) set[part] = look;
      for (const auto& [part, look] : old->items())
        if (!value.contains(part)) set[part] = nullptr;
      if (!set.empty()) patch[key] = {{"reset", false}, {"set", std::move(set)}};
    } else if (old == before.end() || *old != value) {
      patch[key] = value;
    }
  }
  return patch;
}

ViewPublisher::ViewPublisher(Workspace& workspace, Send send)
    : workspace_(workspace), send_(std::move(send)) {
  // The callback holds `this`, so the publisher must not move and has to deregister in its
  // destructor. The workspace must outlive it, since the destructor still calls into it.
  observer_ = workspace_.observe([this] { publish(); });
}

ViewPublisher::~ViewPublisher() { workspace_.forget(observer_); }

void ViewPublisher::publish() {
  // Only the slices whose owners changed are built and compared.
  Json changed = builder_.changedSlices(workspace_);
  // Compared before the new values are moved into slices_; the other way round each slice would be
  // compared with itself and nothing would be sent.
  Json patch = diffViewModel(slices_, changed);
  // Stores the whole slices and not the patch, so that current() can hand out a full liveParts
  // object.
  for (auto& [key, value] : changed.items()) slices_[key] = std::move(value);
  const auto& messages = workspace_.chat().messages();
  // Where the page's copy and the chat start to differ, by id and revision: no text is compared.
  std::size_t from = 0;
  const std::size_t common = std::min(sent_.size(), messages.size());
  // Stops at the first message that differs. While the last of five messages streams in, from ends
  // at 4 and the first four are left alone.
  while (from < common && sent_[from].id == messages[from].id &&
         sent_[from].rev == messages[from].rev)
    ++from;
  // The second test catches messages that were removed: with five sent and the first three left,
  // from is 3 and an empty list of items cuts the page's copy down to three.
  if (from < messages.size() || sent_.size() != messages.size()) {
    // True when the last message alone differs, the page already has it, and its copy is no older
    // than grownSince, from which point the text has only been added to. The size test keeps
    // substr() below from starting past the end.
    const bool grown = from + 1 == messages.size() && from + 1 == sent_.size() &&
                       sent_[from].id == messages[from].id &&
                       sent_[from].rev >= messages[from].grownSince &&
                       sent_[from].size <= messages[from].text.size();
    if (grown) {
      // Only the new end of a streaming reply travels: one piece costs its own length.
      const ChatMessage& message = messages[from];
      // If 120 bytes were sent and the text now has 135, just the last 15 travel. The flags go
      // along because the final piece is also what ends the streaming and may offer the code.
      patch["messages"] = {{"from", from},
                           {"grow",
                            {{"add", message.text.substr(sent_[from].size)},
                             {"live", message.live},
                             {"apply", offersCode(message)}}}};
    } else {
      patch["messages"] = {{"from", from}, {"items", messagesJson(std::span(messages).subspan(from))}};
    }
    // The record is cut and refilled from the same index the page was told to keep, so both sides
    // stay equal for the next comparison.
    sent_.resize(from);
    for (std::size_t i = from; i < messages.size(); ++i)
      sent_.push_back({messages[i].id, messages[i].rev, messages[i].text.size()});
  }
  // The monitor's lines travel as they come: only the new ones, or all after a clear.
  const MonitorState& monitor = workspace_.state().monitor;
  const base::Lang lang = workspace_.state().lang;
  if (!linesSent_ || monitor.clears != sentClears_ || monitor.added != sentAdded_ ||
      lang != sentLang_) {
    // The monitor's notes are in the page's language: a switch sends them again.
    const bool reset = !linesSent_ || monitor.clears != sentClears_ || lang != sentLang_ ||
                       monitor.added - sentAdded_ > monitor.lines.size();
    const auto fresh = static_cast<std::size_t>(monitor.added - sentAdded_);
    patch["monitorLines"] = {
        {"reset", reset},
        {"add", monitorLinesJson(monitor, workspace_.texts(),
                                 reset ? MonitorState::kMaxLines : fresh)}};
    linesSent_ = true;
    sentClears_ = monitor.clears;
    sentAdded_ = monitor.added;
    sentLang_ = lang;
  }
  // The plotter's points travel the same way.
  if (auto plot = workspace_.plot().patchFor(plotSent_)) patch["plot"] = std::move(*plot);
  // The records above are already updated by now. A patch lost on its way is therefore not sent
  // again by the next publish(), only by resend().
  if (!patch.empty()) send_(patch);
}

// Each record has to be dropped for its part to be sent in full: the slices and their revisions,
// the messages, the monitor's lines and the plotter. The monitor's counters may stay, as
// linesSent_ alone forces a reset.
void ViewPublisher::resend() {
  slices_ = Json::object();
  builder_.forget();
  sent_.clear();
  linesSent_ = false;
  plotSent_ = {};
  publish();
}

// Mixes two sources: the slices as last published, and the chat, monitor and plotter as they are
// now. They agree only when no change is waiting to be published.
Json ViewPublisher::current() const {
  Json vm = slices_;
  vm["messages"] = messagesJson(workspace_.chat().messages());
  vm["monitorLines"] = {
      {"reset", true},
      {"add", monitorLinesJson(workspace_.state().monitor, workspace_.texts(),
                               MonitorState::kMaxLines)}};
  PlotSent fresh;
  vm["plot"] = *workspace_.plot().patchFor(fresh);
  return vm;
}

}  // namespace wirelet::workspace
