/*
 * Turns a named intent and its JSON arguments into a call on the workspace or the sign-in gate.
 * Two constant tables pair names with handlers; a dispatch function looks the name up, wraps the
 * arguments in an Args reader, runs the handler and returns what the reader recorded. Handlers
 * return nothing, so the reader is their one way to reject a call. An intent that the current
 * state rules out, such as a monitor intent with no monitor, does nothing and still counts as
 * success.
 */
#include "app/intents.h"

#include "app/bridge_contract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace wirelet::app {

namespace {

using workspace::Workspace;
using Result = std::expected<void, std::string>;

// Reads the arguments of one intent; the first problem is kept and reported.
class Args {
 public:
  Args(std::string_view intent, const Json& args) : intent_(intent), args_(args) {}

  // Returns an empty string on failure, which looks the same as an empty argument, so callers must
  // test ok() before using it.
  std::string text(const char* key) {
    const Json* value = find(key);
    if (value == nullptr) return {};
    if (!value->is_string()) return fail(key, "expected a string"), std::string{};
    return value->get<std::string>();
  }
  std::uint64_t index(const char* key) {
    const Json* value = find(key);
    if (value == nullptr) return 0;
    // Parsed JSON such as -1, 2.0 or "2" is not an unsigned number and is rejected here; a failed
    // read yields 0, which is also a valid index.
    if (!value->is_number_unsigned()) return fail(key, "expected a whole number ≥ 0"), 0;
    return value->get<std::uint64_t>();
  }
  bool flag(const char* key) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) return fail(key, "expected true or false"), false;
    return value->get<bool>();
  }
  // One of `choices`, as its position in the list.
  template <std::size_t N>
  std::size_t oneOf(const char* key, const std::array<std::string_view, N>& choices) {
    const std::string value = text(key);
    // Without this check a missing key would go on to be searched for as an empty choice; fail
    // would keep the first message, but the work would be wasted.
    if (error_) return 0;
    const auto it = std::find(choices.begin(), choices.end(), value);
    if (it != choices.end()) return static_cast<std::size_t>(it - choices.begin());
    std::string listed;
    for (std::string_view choice : choices)
      listed += (listed.empty() ? "" : ", ") + std::string(choice);
    // The message lists the choices in table order, so the caller can see what would have been
    // accepted.
    fail(key, "expected one of " + listed);
    return 0;
  }

  Result result() const { return error_ ? Result(std::unexpected(*error_)) : Result{}; }
  bool ok() const { return !error_; }
  // Only the first call has an effect. A missing `index` for `ui.quick` gives: invalid args
  // `index` for command `ui.quick`: missing required key index.
  void fail(const char* key, const std::string& why) {
    if (!error_)
      error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(intent_) +
               "`: " + why;
  }

 private:
  const Json* find(const char* key) {
    // After one failure later reads find nothing and return their defaults, so a handler can read
    // several arguments in a row and test ok() once.
    if (error_) return nullptr;
    // Arguments that are not an object, such as null or an array, are reported as a missing key.
    // Intents that read no arguments never get here and accept any value.
    const auto it = args_.is_object() ? args_.find(key) : args_.end();
    if (!args_.is_object() || it == args_.end()) {
      fail(key, "missing required key " + std::string(key));
      return nullptr;
    }
    // The pointer leads into the caller's JSON; the readers copy the value out before they return.
    return &*it;
  }

  std::string_view intent_;
  // Held by reference, so a reader must not outlive the dispatch call that made it.
  const Json& args_;
  std::optional<std::string> error_;
};


using Handler = void (*)(Workspace&, Args&);

// The open check comes first, so an id left over from a closed dialog does not count as listed.
bool listedCourse(const Workspace& ws, std::string_view id) {
  return ws.load().isOpen() && ws.load().find(id) != nullptr;
}

// Each handler reads all of its arguments before it acts, and acts only when they were good.
constexpr std::pair<std::string_view, Handler> kIntents[] = {
    // Chat column.
    {"ui.input",
     [](Workspace& ws, Args& a) {
       // The read sits in the if's initialiser, so it has run by the time ok() is asked; the text
       // is then moved, not copied.
       if (auto t = a.text("text"); a.ok()) ws.setInput(std::move(t));
     }},
    {"ui.send", [](Workspace& ws, Args&) { ws.submitInput(); }},
    {"ui.quick",
     [](Workspace& ws, Args& a) {
       if (auto i = a.index("index"); a.ok()) ws.quickAction(i);
     }},
    {"ui.board",
     [](Workspace& ws, Args& a) {
       if (auto id = a.text("id"); a.ok()) ws.switchBoard(id);
     }},
    {"ui.lang",
     [](Workspace& ws, Args& a) {
       // Position 1 in kLangs selects zh and any other position en, so reordering that list
       // changes what the page's words mean here.
       if (auto l = a.oneOf("lang", kLangs); a.ok())
         ws.switchLanguage(l == 1 ? base::Lang::zh : base::Lang::en);
     }},
    {"ui.confirm",
     [](Workspace& ws, Args& a) {
       if (auto yes = a.flag("yes"); a.ok()) ws.answerConfirmation(yes);
     }},
    {"ui.update.install", [](Workspace& ws, Args&) { ws.installUpdate(); }},
    {"ui.applyCode",
     [](Workspace& ws, Args& a) {
       if (auto id = a.index("id"); a.ok()) ws.applyCodeFrom(id);
     }},
    // Right column.
    {"ui.tab",
     [](Workspace& ws, Args& a) {
       // This relies on the order of kTabs in the same way: position 1 is the code tab, the rest
       // fall to the circuit.
       if (auto t = a.oneOf("tab", kTabs); a.ok())
         ws.setTab(t == 1 ? workspace::Tab::code : workspace::Tab::circuit);
     }},
    {"ui.view",
     [](Workspace& ws, Args& a) {
       if (auto v = a.oneOf("view", kViews); a.ok())
         ws.setView(v == 1 ? workspace::View::breadboard : workspace::View::schematic);
     }},
    {"ui.codeChanged",
     [](Workspace& ws, Args& a) {
       if (auto t = a.text("text"); a.ok()) ws.editCode(std::move(t));
     }},
    {"ui.copy", [](Workspace& ws, Args&) { ws.copyCode(); }},
    {"ui.save", [](Workspace& ws, Args&) { ws.saveSketch(); }},
    {"ui.port",
     [](Workspace& ws, Args& a) {
       if (auto p = a.text("address"); a.ok()) ws.choosePort(p);
     }},
    {"ui.refresh", [](Workspace& ws, Args&) { ws.refreshPorts(); }},
    // Serial monitor strip.
    {"ui.monitor.open",
     [](Workspace& ws, Args& a) {
       if (auto open = a.flag("open"); a.ok() && ws.monitor()) ws.monitor()->setOpen(open);
     }},
    {"ui.monitor.baud",
     [](Workspace& ws, Args& a) {
       const auto baud = a.index("baud");
       // The speed is checked even when there is no monitor, so a wrong one is always rejected.
       // The fail call also makes the ok() test below false, which keeps the value from being set.
       if (a.ok() && std::find(base::kBaudRates.begin(), base::kBaudRates.end(), baud) ==
                         base::kBaudRates.end())
         a.fail("baud", "expected one of the listed speeds");
       // The narrowing cast comes after the list check, so a number too large for unsigned has
       // already been refused.
       if (a.ok() && ws.monitor()) ws.monitor()->setBaud(static_cast<unsigned>(baud));
     }},
    {"ui.monitor.ending",
     [](Workspace& ws, Args& a) {
       // The position is cast straight to LineEnding, so kLineEndings must keep the order of the
       // enum's values.
       if (auto e = a.oneOf("ending", workspace::kLineEndings); a.ok() && ws.monitor())
         ws.monitor()->setEnding(static_cast<workspace::LineEnding>(e));
     }},
    {"ui.monitor.send",
     [](Workspace& ws, Args& a) {
       if (auto t = a.text("text"); a.ok() && ws.monitor()) ws.monitor()->sendLine(std::move(t));
     }},
    {"ui.monitor.clear",
     [](Workspace& ws, Args&) {
       if (ws.monitor()) ws.monitor()->clear();
     }},
    // The virtual board's controls under the circuit drawing.
    {"ui.virtual.press",
     [](Workspace& ws, Args& a) {
       // Both arguments are read before the board is touched, so a good part with a bad `down`
       // presses nothing.
       const auto part = a.index("part");
       const bool down = a.flag("down");
       // The index is capped at 1048576 before it is narrowed to int. Uncapped, 4294967296 would
       // typically turn into 0 and press the first part; capped, it stays a large number.
       if (a.ok() && ws.virtualBoard())
         ws.virtualBoard()->press(static_cast<int>(std::min<std::uint64_t>(part, 1u << 20)), down);
     }},
    {"ui.virtual.slide",
     [](Workspace& ws, Args& a) {
       const auto part = a.index("part");
       const auto value = a.index("value");
       // 1023 passes and 1024 is rejected. If an earlier read failed, value is 0 and that first
       // error stands.
       if (a.ok() && value > 1023) a.fail("value", "expected a reading from 0 to 1023");
       if (a.ok() && ws.virtualBoard())
         ws.virtualBoard()->slide(static_cast<int>(std::min<std::uint64_t>(part, 1u << 20)),
                                  static_cast<int>(value));
     }},
    {"ui.run",
     [](Workspace& ws, Args&) {
       // A run asked for while the workspace is busy is dropped, and the page still gets a
       // success.
       if (ws.idle()) ws.startRun();
     }},
    // Settings dialog.
    {"ui.settings.open", [](Workspace& ws, Args&) { ws.settings().open(); }},
    {"ui.settings.provider",
     [](Workspace& ws, Args& a) {
       if (auto id = a.text("id"); a.ok()) ws.settings().setProvider(id);
     }},
    {"ui.settings.model",
     [](Workspace& ws, Args& a) {
       if (auto t = a.text("text"); a.ok()) ws.settings().setModel(std::move(t));
     }},
    {"ui.settings.key",
     [](Workspace& ws, Args& a) {
       if (auto t = a.text("text"); a.ok()) ws.settings().setKey(std::move(t));
     }},
    {"ui.settings.save",
     [](Workspace& ws, Args&) {
       // A save that arrives after the dialog has closed is ignored.
       if (ws.settings().isOpen()) ws.settings().save();
     }},
    {"ui.settings.test", [](Workspace& ws, Args&) { ws.settings().test(); }},
    {"ui.settings.cancel", [](Workspace& ws, Args&) { ws.settings().close(std::nullopt); }},
    {"ui.settings.checkUpdate", [](Workspace& ws, Args&) { ws.requestUpdateCheck(); }},
    {"ui.progress.export", [](Workspace& ws, Args&) { ws.exportProgress(); }},
    {"ui.plot.export", [](Workspace& ws, Args&) { ws.exportPlot(); }},
    // Load dialog.
    {"ui.load.open",
     [](Workspace& ws, Args&) {
       if (ws.idle()) ws.load().open();
     }},
    {"ui.lesson.restart", [](Workspace& ws, Args&) { ws.askRestartLesson(); }},
    // Only what the open dialog lists can be picked or deleted.
    {"ui.load.lesson",
     [](Workspace& ws, Args& a) {
       // The index refers to the list in the open dialog, so it is ignored once that dialog is
       // closed.
       if (auto i = a.index("index"); a.ok() && ws.load().isOpen()) ws.pickLesson(i);
     }},
    {"ui.load.course",
     [](Workspace& ws, Args& a) {
       if (auto id = a.text("id"); a.ok()) ws.pickCourse(id);
     }},
    {"ui.load.delete",
     [](Workspace& ws, Args& a) {
       // An id that is not listed raises no question and no error.
       if (auto id = a.text("id"); a.ok() && listedCourse(ws, id)) ws.load().askDelete(id);
     }},
    {"ui.load.deleteAnswer",
     [](Workspace& ws, Args& a) {
       const bool yes = a.flag("yes");
       // A failed read returns false, which would pass for a "no" and cancel the question, so the
       // handler leaves before acting on it.
       if (!a.ok()) return;
       // The id comes from the question the dialog is asking, not from the page, so the answer can
       // only delete the course that was asked about. It is copied because deleting may change the
       // dialog's state.
       const std::string id = ws.load().deleting();
       // The listing is checked again, since the course may have gone since the question was
       // asked; in that case a "yes" merely cancels the question.
       if (yes && listedCourse(ws, id))
         ws.deleteCourse(id);
       else
         ws.load().cancelDelete();
     }},
    {"ui.load.close", [](Workspace& ws, Args&) { ws.load().close(); }},
};

// A linear search by exact name in which the first entry wins, so a second entry with the same
// name would never run.
Handler findIntent(std::string_view name) {
  for (const auto& [intent, handler] : kIntents)
    if (intent == name) return handler;
  return nullptr;
}

using accounts::GateForm;
using accounts::SignInGate;
using GateHandler = void (*)(SignInGate&, Args&);


// The sign-in and parent screens' intents.
constexpr std::pair<std::string_view, GateHandler> kGateIntents[] = {
    {"auth.tab",
     [](SignInGate& gate, Args& a) {
       if (auto t = a.oneOf("tab", kGateTabs); a.ok())
         gate.chooseTab(t == 1 ? accounts::GateTab::parent : accounts::GateTab::kid);
     }},
    {"auth.input",
     [](SignInGate& gate, Args& a) {
       // The cast happens before the check: a failed read gives position 0, a real form, but ok()
       // below keeps it from being used. kGateForms must follow the order of GateForm.
       const auto form = static_cast<GateForm>(a.oneOf("form", kGateForms));
       std::string field = a.text("field");
       std::string text = a.text("text");
       // Only the gate knows which fields a form has, so this rejection comes from its answer and
       // not from the reader.
       if (a.ok() && !gate.typeInto(form, field, std::move(text)))
         a.fail("field",
                "no such field in form " + std::string(kGateForms[static_cast<std::size_t>(form)]));
     }},
    {"auth.submit",
     [](SignInGate& gate, Args& a) {
       if (auto f = a.oneOf("form", kGateForms); a.ok()) gate.submit(static_cast<GateForm>(f));
     }},
    {"auth.mode", [](SignInGate& gate, Args&) { gate.switchParentMode(); }},
    {"auth.signOut", [](SignInGate& gate, Args&) { gate.signOut(); }},
};

GateHandler findGateIntent(std::string_view name) {
  for (const auto& [intent, handler] : kGateIntents)
    if (intent == name) return handler;
  return nullptr;
}

}  // namespace

// Workspace intents come first, then the gate's, each in table order. The views point at string
// literals and stay valid for the whole run.
std::vector<std::string_view> intentNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : kIntents) names.push_back(entry.first);
  for (const auto& entry : kGateIntents) names.push_back(entry.first);
  return names;
}

bool isWorkspaceIntent(std::string_view name) {
  return findIntent(name) != nullptr;
}

bool isGateIntent(std::string_view name) {
  return findGateIntent(name) != nullptr;
}

// Looks only in the gate's table, so a workspace intent's name is answered as unknown here.
Result dispatchGateIntent(accounts::SignInGate& gate, std::string_view name, const Json& args) {
  const GateHandler handler = findGateIntent(name);
  if (handler == nullptr) return std::unexpected("unknown command `" + std::string(name) + "`");
  Args reader(name, args);
  handler(gate, reader);
  // Must be read after the handler has run, as a handler may reject a value late, like the field
  // check of `auth.input`.
  return reader.result();
}

// Works like dispatchGateIntent with the other table. The reader lives on the stack for this one
// call, so no error carries over to the next intent.
Result dispatchIntent(Workspace& workspace, std::string_view name, const Json& args) {
  const Handler handler = findIntent(name);
  if (handler == nullptr) return std::unexpected("unknown command `" + std::string(name) + "`");
  Args reader(name, args);
  handler(workspace, reader);
  return reader.result();
}

}  // namespace wirelet::app
