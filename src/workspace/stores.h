#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/lang.h"
#include "curriculum/circuit.h"
#include "ports/registry.h"
#include "relay/providers.h"

namespace wirelet::workspace {

using Json = nlohmann::ordered_json;
using base::Lang;

// The keys of the local store.
namespace keys {
inline constexpr std::string_view kLang = "lang";
inline constexpr std::string_view kBoardId = "boardId";
inline constexpr std::string_view kChildProfile = "child.profile";
inline constexpr std::string_view kAISettings = "ai.settings";
inline constexpr std::string_view kCourses = "courses";
// Older records: the tutor's circuit for a lesson on any board. Read once, moved to the lesson's
// work on the board that was chosen then.
inline constexpr std::string_view kCircuitOverridePrefix = "circuit.override.";
inline constexpr std::string_view kWorkCircuitPrefix = "work.circuit.";
inline constexpr std::string_view kPlace = "place";
inline constexpr std::string_view kChat = "chat";
inline constexpr std::string_view kOpenCourse = "course.open";
inline constexpr std::string_view kDraftPrefix = "draft.";
inline constexpr std::string_view kProgress = "progress";
}  // namespace keys

// The name of the API key's entry in the credential store.
inline constexpr std::string_view kApiKeyCredential = "ai.key";

// The child's profile, kept exactly as stored (extra fields included); only `name` is checked.
struct ChildProfile {
  Json record;  // an object whose "name" is text
  const std::string& name() const { return record["name"].get_ref<const std::string&>(); }
};

// {"name": trimmed name, "age": whole years, "createdAt": moment}.
ChildProfile makeChildProfile(std::string_view name, double age, std::string createdAt);

// A parent's own AI provider.
struct AISettings {
  std::string provider;
  std::string model;
  std::string key;
};

// The providers the settings dialog offers, the default first: the relay's own table.
using AIProvider = relay::ProviderInfo;
inline std::span<const AIProvider> aiProviders() { return relay::providers(); }
inline const AIProvider* findAIProvider(std::string_view id) { return relay::findProvider(id); }
// Whether the provider works without a key (a model server on this computer).
inline bool keyOptional(std::string_view providerId) {
  const AIProvider* provider = findAIProvider(providerId);
  return provider != nullptr && provider->keyOptional;
}

// A saved course, kept exactly as stored; `id`, `name` and `code` are text and `circuit` is an
// object, the rest is unchecked.
struct Course {
  Json record;
  const std::string& id() const { return text("id"); }
  const std::string& name() const { return text("name"); }
  const std::string& code() const { return text("code"); }
  const Json& circuit() const { return record["circuit"]; }
  // The board it was made for; none when the stored value is not text.
  std::optional<std::string> boardId() const;

 private:
  const std::string& text(const char* key) const {
    return record[key].get_ref<const std::string&>();
  }
};

// A course as it opens: the record and its circuit, read once.
struct OpenedCourse {
  Course course;
  curriculum::SharedCircuit circuit;
};

// {"id", "name", "boardId", "circuit", "code", "createdAt"} in that order.
Course makeCourse(std::string id, std::string name, std::string boardId, Json circuit,
                  std::string code, std::string createdAt);

// Whether a stored course entry can be used.
bool isWellFormedCourse(const Json& entry);

// Where the child was when the app closed.
struct Place {
  std::string lessonId;
  std::string tab;   // "circuit" or "code"
  std::string view;  // "schematic" or "breadboard"
  friend bool operator==(const Place&, const Place&) = default;
};

// A lesson the child finished: when (ISO moment) and on which board.
struct LessonDone {
  std::string lessonId;
  std::string at;
  std::string boardId;
  friend bool operator==(const LessonDone&, const LessonDone&) = default;
};

// A chat message as it is kept between runs.
struct KeptMessage {
  std::string role;  // "ai", "user" or "system"
  std::string text;
  bool md = false;
};

// Every record the app remembers between runs, read and written through the storage port at each
// call (nothing is cached). Reading never fails: missing or malformed values read as nothing.
class Stores {
 public:
  explicit Stores(const ports::PortRegistry& ports) : ports_(ports) {}

  // "en" unless "zh" is stored.
  Lang loadLang() const;
  void saveLang(Lang lang);
  // The stored board id, or "mega" when missing or empty; unknown ids pass through.
  std::string loadBoardId() const;
  void saveBoardId(std::string_view boardId);

  std::optional<ChildProfile> loadChildProfile() const;
  void saveChildProfile(const ChildProfile& profile);

  // The stored provider and model joined with the key from the credential store (or, from older
  // records, the key still inside the stored JSON); none unless all three are non-empty text
  // (the key may be empty for a provider that needs none).
  std::optional<AISettings> loadAISettings() const;
  // Stores provider and model, and the key in the credential store. When the key cannot be kept
  // safely nothing is written and the error says why.
  std::expected<void, std::string> saveAISettings(const AISettings& settings);
  // Removes the stored settings and the key; the error tells when the key could not be removed.
  std::expected<void, std::string> clearAISettings();

  // The well-formed courses in stored order.
  std::vector<Course> listCourses() const;
  std::optional<Course> getCourse(std::string_view id) const;
  // Replaces every course with the same id and puts this one last.
  void upsertCourse(const Course& course);
  // Removes every course with that id; the list is written back even when none matched.
  void deleteCourse(std::string_view id);

  // The circuit made in a built-in lesson on a board ("work.circuit.<board>.<lesson>"), read;
  // none unless it passes the checks.
  curriculum::SharedCircuit loadLessonCircuit(std::string_view boardId,
                                              std::string_view lessonId) const;
  void saveLessonCircuit(std::string_view boardId, std::string_view lessonId, const Json& circuit);
  void removeLessonCircuit(std::string_view boardId, std::string_view lessonId);
  // Moves circuits stored for a lesson on every board to that lesson's work on `boardId`; work
  // already there stays. Runs at every start; does nothing once they have moved.
  void migrateCircuitOverrides(std::string_view boardId, std::span<const std::string> lessonIds);

  // The child's own code for a built-in lesson on a board ("draft.<board>.<lesson>").
  static std::string draftKey(std::string_view boardId, std::string_view lessonId);
  std::optional<std::string> loadDraft(std::string_view draftKey) const;
  void saveDraft(std::string_view draftKey, const std::string& code);
  void removeDraft(std::string_view draftKey);

  // The course that was open with its circuit read, when it still exists and its circuit is
  // valid; otherwise the "course.open" key is removed and none is returned.
  std::optional<OpenedCourse> loadOpenCourse();
  void saveOpenCourse(std::string_view courseId);
  void clearOpenCourse();

  // Where the child was: lesson, tab and view, as stored; none when missing or malformed.
  std::optional<Place> loadPlace() const;
  void savePlace(const Place& place);

  // Whose progress is read and kept: a signed-in child's account id, or "" for whoever uses
  // this computer account.
  void setProgressOwner(std::string owner) { progressOwner_ = std::move(owner); }
  // The lessons done, first finished first.
  std::vector<LessonDone> loadProgress() const;
  // Keeps a lesson as done; one done before keeps its first date. False when it already was.
  bool markLessonDone(const LessonDone& done);

  // The chat as it was on screen: the newest messages whose text fits `budget` bytes. Reading
  // skips entries that are not messages.
  std::vector<KeptMessage> loadChat() const;
  void saveChat(std::span<const KeptMessage> messages, std::size_t budget);

 // The keys under which values that could not be read were kept aside since the last call (the
  // value moved there unchanged, its own key freed), for a grown-up to be told.
  std::vector<std::string> takeSetAside() { return std::exchange(setAside_, {}); }

 private:
  enum class Shape { any, object, array };
  // The stored JSON value, or none; a value too large or malformed to be one this app wrote, or
  // not of `shape`, is kept aside (see takeSetAside) rather than dropped.
  std::optional<Json> readJson(std::string_view key, Shape shape = Shape::any) const;
  void keepAside(std::string_view key, const std::string& value) const;
  // Rewrites the course list with `change` applied, as one step in the store.
  void changeCourses(const std::function<void(std::vector<Course>&)>& change);
  void write(std::string_view key, const std::string& value);

  const ports::PortRegistry& ports_;
  std::string progressKey() const;
  std::string progressOwner_;
  mutable std::vector<std::string> setAside_;
};

}  // namespace wirelet::workspace
