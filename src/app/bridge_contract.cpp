#include "app/bridge_contract.h"

#include "workspace/workspace.h"

namespace wirelet::app {

namespace {

using K = ArgKind;

constexpr IntentArg kText[] = {{"text", K::text}};
constexpr IntentArg kIndex[] = {{"index", K::index}};
constexpr IntentArg kId[] = {{"id", K::text}};
constexpr IntentArg kNumberedId[] = {{"id", K::index}};
constexpr IntentArg kLang[] = {{"lang", K::text, kLangs}};
constexpr IntentArg kYes[] = {{"yes", K::flag}};
constexpr IntentArg kTab[] = {{"tab", K::text, kTabs}};
constexpr IntentArg kView[] = {{"view", K::text, kViews}};
constexpr IntentArg kAddress[] = {{"address", K::text}};
constexpr IntentArg kOpen[] = {{"open", K::flag}};
constexpr IntentArg kBaud[] = {{"baud", K::index}};
constexpr IntentArg kEnding[] = {{"ending", K::text, workspace::kLineEndings}};
constexpr IntentArg kPress[] = {{"part", K::index}, {"down", K::flag}};
constexpr IntentArg kSlide[] = {{"part", K::index}, {"value", K::index}};
constexpr IntentArg kGateTab[] = {{"tab", K::text, kGateTabs}};
constexpr IntentArg kGateInput[] = {
    {"form", K::text, kGateForms}, {"field", K::text}, {"text", K::text}};
constexpr IntentArg kGateForm[] = {{"form", K::text, kGateForms}};

constexpr IntentSpec kWorkspaceIntents[] = {
    // Chat column.
    {"ui.input", kText},
    {"ui.send", {}},
    {"ui.quick", kIndex},
    {"ui.board", kId},
    {"ui.lang", kLang},
    {"ui.confirm", kYes},
    {"ui.update.install", {}},
    {"ui.applyCode", kNumberedId},
    // Right column.
    {"ui.tab", kTab},
    {"ui.view", kView},
    {"ui.codeChanged", kText},
    {"ui.copy", {}},
    {"ui.save", {}},
    {"ui.port", kAddress},
    {"ui.refresh", {}},
    {"ui.run", {}},
    // Serial monitor strip.
    {"ui.monitor.open", kOpen},
    {"ui.monitor.baud", kBaud},
    {"ui.monitor.ending", kEnding},
    {"ui.monitor.send", kText},
    {"ui.monitor.clear", {}},
    {"ui.plot.export", {}},
    // The virtual board's controls under the circuit drawing.
    {"ui.virtual.press", kPress},
    {"ui.virtual.slide", kSlide},
    // Settings dialog.
    {"ui.settings.open", {}},
    {"ui.settings.provider", kId},
    {"ui.settings.model", kText},
    {"ui.settings.key", kText},
    {"ui.settings.save", {}},
    {"ui.settings.test", {}},
    {"ui.settings.cancel", {}},
    {"ui.settings.checkUpdate", {}},
    {"ui.progress.export", {}},
    // Load dialog.
    {"ui.load.open", {}},
    {"ui.lesson.restart", {}},
    {"ui.load.lesson", kIndex},
    {"ui.load.course", kId},
    {"ui.load.delete", kId},
    {"ui.load.deleteAnswer", kYes},
    {"ui.load.close", {}},
};

constexpr IntentSpec kGateIntents[] = {
    {"auth.tab", kGateTab}, {"auth.input", kGateInput}, {"auth.submit", kGateForm},
    {"auth.mode", {}},      {"auth.signOut", {}},
};

constexpr std::string_view kSlices[] = {
    "lang",         "texts",        "header",    "updateBar",    "confirm", "runBar",  "messages",
    "thinking",     "busy",         "running",   "quickActions", "input",   "tab",     "title",
    "circuitPanel", "virtualBoard", "liveParts", "code",         "copied",  "handOver", "toolbar", "runLog", "errorLines",
    "monitor",      "monitorLines", "plot",      "settings",     "load",    "gate",
};

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string argType(const IntentArg& arg) {
  if (arg.kind == ArgKind::flag) return "boolean";
  if (arg.kind == ArgKind::index) return "number";
  if (arg.choices.empty()) return "string";
  std::string type;
  for (std::string_view choice : arg.choices) type += (type.empty() ? "" : " | ") + quoted(choice);
  return type;
}

}  // namespace

std::span<const IntentSpec> workspaceIntentSpecs() {
  return kWorkspaceIntents;
}

std::span<const IntentSpec> gateIntentSpecs() {
  return kGateIntents;
}

const IntentSpec* findIntentSpec(std::string_view name) {
  for (auto list : {workspaceIntentSpecs(), gateIntentSpecs()})
    for (const IntentSpec& spec : list)
      if (spec.name == name) return &spec;
  return nullptr;
}

std::span<const std::string_view> viewModelSlices() {
  return kSlices;
}

std::string pageContractTypes() {
  std::string ts =
      "// Made at build time from the host's bridge contract (src/app/bridge_contract.cpp): "
      "do not edit.\n\n"
      "/** Every intent the page may send, with its arguments. */\nexport interface Intents {\n";
  for (auto list : {workspaceIntentSpecs(), gateIntentSpecs()})
    for (const IntentSpec& spec : list) {
      ts += "  " + quoted(spec.name) + ": ";
      if (spec.args.empty()) {
        ts += "Record<string, never>;\n";
        continue;
      }
      ts += "{ ";
      for (const IntentArg& arg : spec.args)
        ts += std::string(arg.name) + ": " + argType(arg) + "; ";
      ts += "};\n";
    }
  ts +=
      "}\n\nexport type IntentName = keyof Intents;\n\n"
      "/** The top-level slices of the view model. */\nexport type SliceName =";
  for (std::string_view slice : kSlices) ts += "\n  | " + quoted(slice);
  return ts + ";\n";
}

}  // namespace wirelet::app
