/*
 * Holds the state behind the AI settings dialog and the load dialog, and carries out their
 * buttons. Settings are edited in a draft that reaches the store only through save; test sends the
 * same draft to the AI gateway and streams the answer back into it. Closing throws the draft away,
 * and testId decides whether a late answer may still show. The load dialog works on a copy of the
 * course list taken from the store when it opens or refreshes.
 */
#include "workspace/dialogs.h"

#include <algorithm>
#include <utility>

#include "base/fill_text.h"
#include "base/js_text.h"
#include "relay/providers.h"

namespace wirelet::workspace {

SettingsDialog::SettingsDialog(ChangeHub& hub, const ports::PortRegistry& ports, Stores& stores,
                               ChatLog& chat, std::function<base::Lang()> lang)
    : state_(hub), ports_(ports), stores_(stores), chat_(chat), lang_(std::move(lang)) {}

// Starts from an empty draft, so no error or test result from an earlier opening remains. The
// provider list must not be empty: its first entry is read even when a choice is stored.
void SettingsDialog::open() {
  const auto stored = stores_.loadAISettings();
  const AIProvider& first = aiProviders().front();
  state_.edit([&](SettingsState& s) {
    s.draft = {};
    s.draft.provider = stored ? stored->provider : std::string(first.id);
    s.draft.model = stored ? stored->model : std::string(first.defaultModel);
    s.draft.key = stored ? stored->key : "";
    s.open = true;
  });
}

// An unknown id changes nothing. Choosing the current provider again still puts its default model
// back; the typed key stays.
void SettingsDialog::setProvider(std::string_view providerId) {
  for (const AIProvider& provider : aiProviders()) {
    if (provider.id != providerId) continue;
    state_.edit([&](SettingsState& s) {
      s.draft.provider = std::string(provider.id);
      s.draft.model = std::string(provider.defaultModel);
      s.draft.test = SettingsTest::idle;
      s.draft.testText.clear();
      s.draft.testId = 0;  // an answer still on its way belongs to the old choice
    });
  }
}

// Kept as typed; save and test trim the model and key when they use them.
void SettingsDialog::setModel(std::string model) {
  state_.edit([&](SettingsState& s) { s.draft.model = std::move(model); });
}

void SettingsDialog::setKey(std::string key) {
  state_.edit([&](SettingsState& s) { s.draft.key = std::move(key); });
}

// A blank key with a provider that needs one means "forget the settings", so that path clears the
// store instead of reporting an error.
void SettingsDialog::save() {
  ChangeHub::Scope scope(state_.hub());
  const SettingsDraft& draft = state_->draft;
  const std::string key(base::jsTrim(draft.key));
  const bool builtIn = hasBuiltInAI();
  const auto failed = [&](const std::string& why) {
    state_.edit([&](SettingsState& s) { s.draft.error = "⚠️ " + why; });
  };
  if (!key.empty() || keyOptional(draft.provider)) {
    auto saved =
        stores_.saveAISettings({draft.provider, std::string(base::jsTrim(draft.model)), key});
    if (!saved) return failed(saved.error());
    close(std::string(texts().setSaved));
    // Runs after close, so the callback finds the dialog shut and the confirmation already in the
    // chat. Clearing the settings does not call it.
    if (onSaved_) onSaved_();
    return;
  }
  auto cleared = stores_.clearAISettings();
  if (!cleared) return failed(cleared.error());
  close(std::string(builtIn ? texts().setCleared : texts().setClearedDirect));
}

bool SettingsDialog::hasBuiltInAI() const {
  try {
    return ports_.getAIGateway().hasBuiltInAI();
  } catch (const ports::PortNotSet&) {
    // With no gateway registered there is no AI to answer, so this counts as none built in.
    return false;
  }
}

void SettingsDialog::test() {
  if (!state_->open) return;
  ChangeHub::Scope scope(state_.hub());
  // Numbered across dialogs, so an answer for a closed dialog never lands in a reopened one.
  const std::uint64_t id = ++testSerial_;
  const SettingsDraft& draft = state_->draft;
  const std::string key(base::jsTrim(draft.key));
  if (key.empty() && !keyOptional(draft.provider)) {
    state_.edit([&](SettingsState& s) {
      // Taking the new id here too means an answer still on its way from an earlier test cannot
      // overwrite this message.
      s.draft.testId = id;
      s.draft.test = SettingsTest::failed;
      s.draft.testText = texts().setNeedKey;
    });
    return;
  }
  state_.edit([&](SettingsState& s) {
    s.draft.testId = id;
    s.draft.test = SettingsTest::running;
    s.draft.testText.clear();
  });
  ports::ChatRequest request = relay::helloRequest();
  request.choice = ports::AIChoice{draft.provider, std::string(base::jsTrim(draft.model)), key};
  // Only the newest test of a dialog that is still open may show its answer.
  const auto current = [alive = alive_.weak(), id]() -> SettingsDialog* {
    SettingsDialog* self = alive.get();
    if (self == nullptr || !self->state_->open || self->state_->draft.testId != id) return nullptr;
    return self;
  };
  try {
    ports_.getAIGateway().streamChat(
        std::move(request),
        [current](const std::string& text) {
          // The text replaces what is shown rather than being added to it, so it has to be the
          // whole answer so far.
          if (SettingsDialog* dialog = current())
            dialog->state_.edit([&](SettingsState& s) { s.draft.testText = text; });
        },
        [current](std::expected<ports::ChatResult, ports::ChatError> outcome) {
          SettingsDialog* dialog = current();
          if (dialog == nullptr) return;
          const std::string text =
              outcome ? fillText(dialog->texts().setTestOk, {{"reply", outcome->text}})
                      : outcome.error().message;
          dialog->state_.edit([&](SettingsState& s) {
            s.draft.test = outcome ? SettingsTest::ok : SettingsTest::failed;
            s.draft.testText = text;
          });
        });
  } catch (const std::exception& error) {
    // Reached when the request could not even be started; without this the test would stay at
    // running.
    state_.edit([&](SettingsState& s) {
      s.draft.test = SettingsTest::failed;
      s.draft.testText = error.what();
    });
  }
}

// Resetting the draft sets testId to 0, which no test uses since testSerial_ is raised before its
// first use, so running tests fall silent. It also drops the typed key from the state.
void SettingsDialog::close(std::optional<std::string> message) {
  ChangeHub::Scope scope(state_.hub());
  state_.edit([](SettingsState& s) {
    s.open = false;
    s.draft = {};
  });
  if (message) chat_.append(Role::system, std::move(*message));
}

// The pointer leads into the listed courses, so it must not be kept across open, refresh or close,
// which replace or empty that list.
const Course* LoadDialog::find(std::string_view courseId) const {
  const auto& listed = state_->courses;
  const auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const Course& course) { return course.id() == courseId; });
  return it == listed.end() ? nullptr : &*it;
}

void LoadDialog::open() {
  state_.edit([&](LoadState& s) {
    s.courses = stores_.listCourses();
    s.open = true;
  });
}

void LoadDialog::close() {
  state_.edit([](LoadState& s) {
    s.open = false;
    s.courses.clear();
    s.deleting.clear();
  });
}

// Ignored when the dialog is shut or the course is not listed, so a stale click cannot raise a
// question about a course that is not on screen.
void LoadDialog::askDelete(std::string_view courseId) {
  if (!isOpen() || find(courseId) == nullptr) return;
  state_.edit([&](LoadState& s) { s.deleting = std::string(courseId); });
}

void LoadDialog::cancelDelete() {
  if (!state_->deleting.empty()) state_.edit([](LoadState& s) { s.deleting.clear(); });
}

// Also drops the pending question, since the course it names may no longer be in the new list.
void LoadDialog::refresh() {
  state_.edit([&](LoadState& s) {
    s.courses = stores_.listCourses();
    s.deleting.clear();
  });
}

}  // namespace wirelet::workspace
