/*
 * Answers the commands a page sends by name with JSON arguments. dispatch tries a fixed table of
 * handlers first, then the workspace's intents, then those of the sign-in screens, and rejects a
 * name none of them knows. Saving takes two calls that share context_.grants: the dialog records
 * the chosen path there, and the write is refused for a path without a grant unless the context
 * allows any. Port listing, sketch runs and the dialog answer from a callback, which keeps its own
 * copy of the answer because dispatch may have returned by then.
 */
#include "app/commands.h"

#include <array>
#include <expected>
#include <optional>
#include <stdexcept>

#include "app/intents.h"
#include "ports/ports.h"

namespace wirelet::app {

namespace {

std::string invalidArgs(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

std::expected<std::string, std::string> requiredString(std::string_view command, const Json& args,
                                                       const char* key) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  // The object test comes first, so arguments that are an array or null count as a missing key. A
  // key that is present but null is a different error, "expected a string"; an empty string
  // passes.
  if (!args.is_object() || it == args.end())
    return std::unexpected(invalidArgs(command, key, "missing required key " + std::string(key)));
  if (!it->is_string()) return std::unexpected(invalidArgs(command, key, "expected a string"));
  return it->get<std::string>();
}

// Absent and null both mean "none".
std::expected<std::optional<std::string>, std::string> optionalString(std::string_view command,
                                                                      const Json& args,
                                                                      const char* key) {
  // Arguments that are no object count as having no keys here; parseRunRequest reads the required
  // keys first, so it has already refused them.
  if (!args.is_object()) return std::optional<std::string>{};
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return std::unexpected(invalidArgs(command, key, "expected a string or null"));
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

void CommandTable::dispatch(std::string_view name, const Json& args, const Answer& answer) {
  using Handler = void (CommandTable::*)(const Json&, const Answer&);
  // The size must match the list. Too few entries would leave an empty name with a null handler at
  // the end, and an empty command name would then match it.
  static constexpr std::array<std::pair<std::string_view, Handler>, 6> kCommands{{
      {"list_ports", &CommandTable::listPorts},
      {"run_sketch", &CommandTable::runSketch},
      {"save_text_file", &CommandTable::saveTextFile},
      {"dialog.save", &CommandTable::saveDialog},
      {"ui.attach", &CommandTable::pageAttached},
      {"ui.ready", &CommandTable::pageReady},
  }};
  for (const auto& [command, handler] : kCommands) {
    if (command == name) {
      // Without host commands, a page still reaches `ui.attach` and `ui.ready` from this table,
      // while the other four are refused. The intents further down are not subject to this test.
      if (!context_.hostCommands && !command.starts_with("ui."))
        return answer.reject("`" + std::string(name) + "` is not available to a page in a browser");
      (this->*handler)(args, answer);
      return;
    }
  }
  if (isWorkspaceIntent(name)) {
    workspace::Workspace* ws = context_.workspace ? context_.workspace() : nullptr;
    if (ws == nullptr) return answer.reject("the workspace is not open");
    auto done = dispatchIntent(*ws, name, args);
    if (!done) return answer.reject(done.error());
    return answer.resolve(nullptr);
  }
  if (isGateIntent(name)) {
    accounts::SignInGate* gate = context_.gate ? context_.gate() : nullptr;
    if (gate == nullptr) return answer.reject("the sign-in screens are not open");
    auto done = dispatchGateIntent(*gate, name, args);
    if (!done) return answer.reject(done.error());
    return answer.resolve(nullptr);
  }
  answer.reject("unknown command `" + std::string(name) + "`");
}

Json portListJson(const std::vector<ports::PortInfo>& ports) {
  const auto orNull = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  Json list = Json::array();
  for (const auto& port : ports)
    list.push_back(Json{{"address", port.address},
                        {"label", port.label},
                        {"board", orNull(port.board)},
                        {"fqbn", orNull(port.fqbn)}});
  return list;
}

void CommandTable::listPorts(const Json&, const Answer& answer) {
  toolchain_.listPorts([answer](std::expected<std::vector<ports::PortInfo>, std::string> ports) {
    // A failed listing is answered with an empty list and not rejected, so the page cannot tell it
    // from having no ports.
    answer.resolve(portListJson(ports ? *ports : std::vector<ports::PortInfo>{}));
  });
}

// Arguments are read in a fixed order and the first bad one stops the call, so nothing runs
// (and no sketch is written) for a malformed request.
std::expected<ports::RunRequest, std::string> parseRunRequest(const Json& args) {
  constexpr std::string_view kName = "run_sketch";
  ports::RunRequest request;
  for (auto [key, field] : {std::pair{"code", &request.code}, std::pair{"fqbn", &request.fqbn},
                            std::pair{"core", &request.core}}) {
    auto value = requiredString(kName, args, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  for (auto [key, field] :
       {std::pair{"coreIndexUrl", &request.coreIndexUrl}, std::pair{"port", &request.port}}) {
    auto value = optionalString(kName, args, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  // These reach arduino-cli's command line: a NUL would cut them short, and a leading "-" would
  // make a name an option.
  for (auto [key, value] : {std::pair{"fqbn", std::optional<std::string>(request.fqbn)},
                            std::pair{"core", std::optional<std::string>(request.core)},
                            std::pair{"coreIndexUrl", request.coreIndexUrl},
                            std::pair{"port", request.port}}) {
    // An absent optional value has nothing to check. The dash matters only in front: `-x` is
    // refused and `a-b` passes. `code` is not in this list, so a sketch may start with a dash.
    if (!value) continue;
    if (value->find('\0') != std::string::npos)
      return std::unexpected(invalidArgs(kName, key, "must not contain a NUL character"));
    if (value->starts_with('-'))
      return std::unexpected(invalidArgs(kName, key, "must not start with \"-\""));
  }
  return request;
}

void CommandTable::runSketch(const Json& args, const Answer& answer) {
  auto request = parseRunRequest(args);
  if (!request) return answer.reject(request.error());
  toolchain_.run(std::move(*request), [answer](std::expected<std::string, std::string> result) {
    if (result) return answer.resolve(*result);
    answer.reject(result.error());
  });
}

void CommandTable::saveTextFile(const Json& args, const Answer& answer) {
  constexpr std::string_view kName = "save_text_file";
  auto path = requiredString(kName, args, "path");
  if (!path) return answer.reject(path.error());
  // A NUL would end the path early wherever it is used as a C string, so the file opened could
  // differ from the name looked up in the grants.
  if (path->find('\0') != std::string::npos)
    return answer.reject(invalidArgs(kName, "path", "must not contain a NUL character"));
  auto content = requiredString(kName, args, "content");
  if (!content) return answer.reject(content.error());
  if (!context_.anyPathAllowed && !context_.grants.allows(*path))
    return answer.reject("save refused: this path was not chosen in the save dialog");
  auto saved = host::save_text_file(*path, *content);
  if (!saved) return answer.reject(saved.error());
  answer.resolve(nullptr);
}

void CommandTable::saveDialog(const Json& args, const Answer& answer) {
  auto name = requiredString("dialog.save", args, "suggestedName");
  if (!name) return answer.reject(name.error());
  if (context_.dialog == nullptr)
    return answer.reject("there is no window to show the save dialog in");
  context_.dialog->choosePath(*name, [this, answer](std::optional<std::string> path) {
    // Closing the dialog without a choice is an ordinary answer, null, and grants nothing. A
    // chosen path is granted before the page hears of it, so a save sent right away finds it. The
    // callback uses `this`, so the table has to outlive an open dialog.
    if (!path) return answer.resolve(nullptr);
    context_.grants.grant(*path);
    answer.resolve(*path);
  });
}

void CommandTable::pageAttached(const Json&, const Answer& answer) {
  if (context_.onPageAttached) context_.onPageAttached();
  answer.resolve(nullptr);
}

void CommandTable::pageReady(const Json& args, const Answer& answer) {
  // The hook may be unset; when set, it runs before the answer goes out and gets the page's
  // arguments unchecked, so it has to cope with whatever shape they have.
  if (context_.onPageReady) context_.onPageReady(args);
  answer.resolve(nullptr);
}

}  // namespace wirelet::app
