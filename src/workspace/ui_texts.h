#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/fill_text.h"
#include "base/lang.h"

namespace wirelet::workspace {

using base::Lang;

// Every single text of the catalogue, by key. Texts with placeholders ({name}, {error}, …) are
// filled with fillText.
// clang-format off
#define WIRELET_UI_TEXT_KEYS(X) \
  X(sub) \
  X(welcomeNamed) \
  X(lessonMsg) \
  X(inputPlaceholder) \
  X(thinking) \
  X(applyCode) \
  X(codeApplied) \
  X(aiError) \
  X(aiTimeout) \
  X(aiOffline) \
  X(aiKeyRefused) \
  X(aiBusy) \
  X(aiNoProvider) \
  X(aiDetail) \
  X(replyCut) \
  X(storageFailed) \
  X(storageBack) \
  X(storeRecreated) \
  X(courseKept) \
  X(langDivider) \
  X(confirmBoard) \
  X(portDenied) \
  X(portDeniedFix) \
  X(toolsMissingAvr) \
  X(sketchNotWritten) \
  X(toolsMissingCli) \
  X(monitor) \
  X(monitorSpeed) \
  X(baudUnit) \
  X(monitorEnding) \
  X(endingNone) \
  X(endingNewline) \
  X(endingReturn) \
  X(endingBoth) \
  X(monitorClear) \
  X(monitorSend) \
  X(monitorPlaceholder) \
  X(monitorOn) \
  X(monitorNoPort) \
  X(monitorPaused) \
  X(monitorLost) \
  X(monitorFailed) \
  X(monitorGone) \
  X(monitorBack) \
  X(monitorSendFailed) \
  X(monitorLines) \
  X(plotter) \
  X(pinTimeline) \
  X(plotShow) \
  X(plotAll) \
  X(plotSeconds) \
  X(plotMinutes) \
  X(plotPause) \
  X(plotResume) \
  X(plotAuto) \
  X(plotMin) \
  X(plotMax) \
  X(plotReset) \
  X(plotExport) \
  X(plotLegend) \
  X(plotEmpty) \
  X(pinsEmpty) \
  X(whatWrong) \
  X(explainErr) \
  X(circuit) \
  X(code) \
  X(viewSchematic) \
  X(viewBreadboard) \
  X(load) \
  X(copy) \
  X(copied) \
  X(saveAs) \
  X(copyFailed) \
  X(saveFailed) \
  X(run) \
  X(running) \
  X(portNone) \
  X(portInsert) \
  X(refresh) \
  X(compiling) \
  X(done) \
  X(fail) \
  X(portsHeader) \
  X(portAutoTag) \
  X(portPicked) \
  X(portFound) \
  X(noPorts) \
  X(noBoard) \
  X(virtualBoard) \
  X(simCompiling) \
  X(simRunning) \
  X(simStarted) \
  X(lessonDone) \
  X(simCrashed) \
  X(simFinished) \
  X(simFailed) \
  X(simPress) \
  X(simLight) \
  X(simKnob) \
  X(simBoardLed) \
  X(simSounding) \
  X(simSoundToggle) \
  X(simTilt) \
  X(simWave) \
  X(simFlip) \
  X(uiTimeout) \
  X(webPreview) \
  X(webPreviewMsg) \
  X(confirmRun) \
  X(confirmClear) \
  X(confirmYes) \
  X(confirmNo) \
  X(codeCleared) \
  X(circuitUpdated) \
  X(circuitRetrying) \
  X(circuitBad) \
  X(courseSaved) \
  X(courseLoaded) \
  X(courseMissing) \
  X(courseBad) \
  X(setKey) \
  X(setProvider) \
  X(setModel) \
  X(setApiKey) \
  X(setHint) \
  X(setSave) \
  X(setCancel) \
  X(setSaved) \
  X(setCleared) \
  X(setHintDirect) \
  X(setClearedDirect) \
  X(setTest) \
  X(setTesting) \
  X(setTestOk) \
  X(setKeyNotNeeded) \
  X(setNeedKey) \
  X(updateSection) \
  X(checkUpdate) \
  X(loadTitle) \
  X(loadBuiltins) \
  X(loadSaved) \
  X(loadDone) \
  X(loadLessonProblems) \
  X(progressSection) \
  X(progressNone) \
  X(progressExport) \
  X(loadNoneSaved) \
  X(loadDeleteAsk) \
  X(plotDropped) \
  X(monitorSpeedMismatch) \
  X(simSlow) \
  X(tableSaved) \
  X(storeSetAside) \
  X(loadDeleteYes) \
  X(loadDeleteNo) \
  X(updateAvailable) \
  X(updateNow) \
  X(updating) \
  X(updateFailed) \
  X(updateChecking) \
  X(updateCheckFailed) \
  X(courseGreeting) \
  X(boardDivider) \
  X(welcomeBack) \
  X(restartLesson) \
  X(confirmRestart) \
  X(lessonRestarted) \
  X(confirmRename) \
  X(confirmRunVirtual) \
  X(simRunHint) \
  X(ownCircuitTitle) \
  X(partsNeeded) \
  X(partsNothing) \
  X(someAge) \
  X(updateBySystem) \
  X(keyringNote)
// clang-format on

// One quick prompt under the chat.
struct QuickAction {
  std::string_view icon;
  std::string_view label;
  std::string_view prompt;
};

// One language's table. Both languages have every entry.
struct TextTable {
#define WIRELET_UI_TEXT_FIELD(key) std::string_view key;
  WIRELET_UI_TEXT_KEYS(WIRELET_UI_TEXT_FIELD)
#undef WIRELET_UI_TEXT_FIELD
  std::array<std::string_view, 3> welcome;  // {name}, {board}; one tutor message per line
  std::array<std::string_view, 2> onboarding;
  std::array<std::string_view, 4> runHints;
  std::array<QuickAction, 5> quickActions;
};

const TextTable& uiTexts(Lang lang);

// The keys of the single texts, in catalogue order.
std::span<const std::string_view> uiTextKeys();

// A single text by key, or none for a key the catalogue does not have.
std::optional<std::string_view> uiText(Lang lang, std::string_view key);

using base::fillText;
using base::Placeholder;

// The three greeting lines for a child and a board name.
std::array<std::string, 3> welcomeLines(Lang lang, std::string_view name, std::string_view board);

// "✅ You're on the latest version (1.2.0)." / "✅ 已经是最新版了（1.2.0）。"; the version part only
// when `version` is not empty.
std::string updateNone(Lang lang, std::string_view version);

}  // namespace wirelet::workspace
