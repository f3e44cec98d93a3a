// The workspace's two dialogs: the parent's AI settings and the load dialog.
#include <utility>

#include "base/js_text.h"
#include "relay/providers.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

void Workspace::openSettings() {
  Change change(*this);
  const auto stored = stores_.loadAISettings();
  const AIProvider& first = aiProviders().front();
  state_.settings = {};
  state_.settings.provider = stored ? stored->provider : std::string(first.id);
  state_.settings.model = stored ? stored->model : std::string(first.defaultModel);
  state_.settings.key = stored ? stored->key : "";
  state_.settingsOpen = true;
}

void Workspace::setSettingsProvider(std::string_view providerId) {
  for (const AIProvider& provider : aiProviders()) {
    if (provider.id != providerId) continue;
    update([&](WorkspaceState& s) {
      s.settings.provider = std::string(provider.id);
      s.settings.model = std::string(provider.defaultModel);
      s.settings.test = SettingsTest::idle;
      s.settings.testText.clear();
      s.settings.testId = 0;  // an answer still on its way belongs to the old choice
    });
  }
}

void Workspace::setSettingsModel(std::string model) {
  update([&](WorkspaceState& s) { s.settings.model = std::move(model); });
}

void Workspace::setSettingsKey(std::string key) {
  update([&](WorkspaceState& s) { s.settings.key = std::move(key); });
}

void Workspace::saveSettings() {
  Change change(*this);
  const SettingsDraft& draft = state_.settings;
  const std::string key(base::jsTrim(draft.key));
  const bool builtIn = hasBuiltInAI();
  if (!key.empty() || keyOptional(draft.provider)) {
    auto saved =
        stores_.saveAISettings({draft.provider, std::string(base::jsTrim(draft.model)), key});
    if (!saved) {
      state_.settings.error = "⚠️ " + saved.error();
      return;
    }
    closeSettings(std::string(texts().setSaved));
    return;
  }
  auto cleared = stores_.clearAISettings();
  if (!cleared) {
    state_.settings.error = "⚠️ " + cleared.error();
    return;
  }
  closeSettings(std::string(builtIn ? texts().setCleared : texts().setClearedDirect));
}

bool Workspace::hasBuiltInAI() const {
  try {
    return ports_.getAIGateway().hasBuiltInAI();
  } catch (const ports::PortNotSet&) {
    return false;
  }
}

void Workspace::testSettings() {
  if (!state_.settingsOpen) return;
  Change change(*this);
  SettingsDraft& draft = state_.settings;
  // Numbered across dialogs, so an answer for a closed dialog never lands in a reopened one.
  const std::uint64_t id = draft.testId = ++testSerial_;
  const std::string key(base::jsTrim(draft.key));
  if (key.empty() && !keyOptional(draft.provider)) {
    draft.test = SettingsTest::failed;
    draft.testText = texts().setNeedKey;
    return;
  }
  draft.test = SettingsTest::running;
  draft.testText.clear();
  ports::ChatRequest request = relay::helloRequest();
  request.choice = ports::AIChoice{draft.provider, std::string(base::jsTrim(draft.model)), key};
  // Only the newest test of a dialog that is still open may show its answer.
  const auto current = [alive = std::weak_ptr<Workspace*>(self_), id]() -> Workspace* {
    const auto self = alive.lock();
    if (!self || !(*self)->state_.settingsOpen || (*self)->state_.settings.testId != id)
      return nullptr;
    return *self;
  };
  try {
    ports_.getAIGateway().streamChat(
        std::move(request),
        [current](const std::string& text) {
          if (Workspace* ws = current())
            ws->update([&](WorkspaceState& s) { s.settings.testText = text; });
        },
        [current](std::expected<ports::ChatResult, ports::ChatError> outcome) {
          Workspace* ws = current();
          if (ws == nullptr) return;
          ws->update([&](WorkspaceState& s) {
            s.settings.test = outcome ? SettingsTest::ok : SettingsTest::failed;
            s.settings.testText =
                outcome ? fillText(ws->texts().setTestOk, {{"reply", outcome->text}})
                        : outcome.error().message;
          });
        });
  } catch (const std::exception& error) {
    draft.test = SettingsTest::failed;
    draft.testText = error.what();
  }
}

void Workspace::closeSettings(std::optional<std::string> message) {
  Change change(*this);
  state_.settingsOpen = false;
  state_.settings = {};
  if (message) appendSystem(*message);
}

void Workspace::requestUpdateCheck() {
  Change change(*this);
  state_.settingsOpen = false;
  state_.settings = {};
  if (flows_.updates) flows_.updates->checkForUpdates(true);
}

void Workspace::openLoad() {
  update([&](WorkspaceState& s) {
    s.loadCourses = stores_.listCourses();
    s.loadOpen = true;
  });
}

void Workspace::closeLoad() {
  update([&](WorkspaceState& s) {
    s.loadOpen = false;
    s.loadCourses.clear();
  });
}

void Workspace::pickLesson(std::size_t index) {
  if (index >= lessons_.size()) return;
  Change change(*this);
  closeLoad();
  openLesson(index);
  state_.pendingGreeting = lessons_[index].title.in(base::langCode(state_.lang));
  idleCheck();
}

void Workspace::pickCourse(std::string_view courseId) {
  const auto& listed = state_.loadCourses;
  const auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const Course& course) { return course.id() == courseId; });
  if (it == listed.end()) return;
  Change change(*this);
  const Course course = *it;
  closeLoad();
  if (openCourse(course)) {
    state_.pendingGreeting = course.name();
    idleCheck();
  }
}

void Workspace::deleteCourse(std::string_view courseId) {
  Change change(*this);
  const std::string id(courseId);
  stores_.deleteCourse(id);
  if (state_.currentCourse && state_.currentCourse->id() == id) {
    // The deleted course must not be written back by a pending autosave.
    cancelCodeSave();
    openLesson(state_.lessonIdx);
  }
  state_.loadCourses = stores_.listCourses();
}

}  // namespace wirelet::workspace
