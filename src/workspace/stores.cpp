/*
 * Turns the app's records into text for the storage port and back, mostly as JSON, while the API
 * key goes to the credential store. JSON records other than the course list are read through
 * readJson, which moves an unusable value to a side key and notes that key in setAside_ until
 * takeSetAside collects it. Saved courses take another path: changeCourses rewrites the list
 * inside updateItem, so reading and writing form one step. Stored text is checked on the way in,
 * and callers get an empty result when it does not fit.
 */
#include "workspace/stores.h"

#include <cmath>
#include <utility>

#include "base/js_text.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::workspace {

namespace {

constexpr const char* kApiKeyLabel = "Wirelet AI API key";

// The member as non-empty text, or null.
const std::string* nonEmptyText(const Json& record, const char* key) {
  const Json* value = base::member(record, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty())
    return nullptr;
  // The pointer looks into `record`, so it holds only while that record lives unchanged.
  return &value->get_ref<const std::string&>();
}

bool isText(const Json& record, const char* key) {
  const Json* value = base::member(record, key);
  return value != nullptr && value->is_string();
}

std::string key(std::string_view k) { return std::string(k); }

// The list as one JSON array, written record by record (no copy of the whole list).
std::string courseListText(const std::vector<Course>& courses) {
  std::string text = "[";
  for (const auto& course : courses) {
    // Only "[" is there before the first record, so a length of 1 means no comma yet. Two records
    // give [a,b] and an empty list gives [].
    if (text.size() > 1) text += ',';
    text += base::jsonText(course.record);
  }
  return text + "]";
}

}  // namespace

ChildProfile makeChildProfile(std::string_view name, double age, std::string createdAt) {
  Json record = Json::object();
  record["name"] = std::string(base::jsTrim(name));
  // trunc cuts toward zero, so an age of 7.9 is kept as 7.
  record["age"] = base::wholeNumberJson(std::trunc(age));
  record["createdAt"] = std::move(createdAt);
  return {std::move(record)};
}

std::optional<std::string> Course::boardId() const {
  const Json* value = base::member(record, "boardId");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Course makeCourse(std::string id, std::string name, std::string boardId, Json circuit,
                  std::string code, std::string createdAt) {
  Json record = Json::object();
  record["id"] = std::move(id);
  record["name"] = std::move(name);
  record["boardId"] = std::move(boardId);
  record["circuit"] = std::move(circuit);
  record["code"] = std::move(code);
  record["createdAt"] = std::move(createdAt);
  return {std::move(record)};
}

// Course's accessors fetch these members without checking, and a const lookup of a missing key is
// undefined in the JSON library, so a stored entry must pass here before it becomes a Course. A
// missing boardId is no obstacle, because Course::boardId checks for itself.
bool isWellFormedCourse(const Json& entry) {
  const Json* circuit = base::member(entry, "circuit");
  return isText(entry, "id") && isText(entry, "name") && isText(entry, "code") &&
         circuit != nullptr && circuit->is_object();
}

// Nothing this app stores comes near this; a larger value is not parsed at all.
constexpr std::size_t kLargestValue = 8 * 1024 * 1024;

std::optional<Json> Stores::readJson(std::string_view k, Shape shape) const {
  const auto text = ports_.getStorage().getItem(key(k));
  if (!text) return std::nullopt;
  // A text of exactly 8 MiB (8388608 bytes) is still parsed; one byte more goes straight to
  // keepAside.
  if (text->size() <= kLargestValue) {
    Json value = base::parseJson(*text);
    if (!value.is_discarded() && (shape == Shape::any || (shape == Shape::object && value.is_object()) ||
                                  (shape == Shape::array && value.is_array())))
      return value;
  }
  // Moving the value frees its key, so the next read finds nothing there instead of meeting the
  // same bad text again.
  keepAside(k, *text);
  return std::nullopt;
}

void Stores::keepAside(std::string_view k, const std::string& value) const {
  auto& storage = ports_.getStorage();
  // Never over an earlier value kept aside: the next free name, or the one holding the same.
  const std::string base = "unreadable." + std::string(k);
  std::string aside = base;
  // For the key "chat" the names tried are unreadable.chat, then unreadable.chat.2,
  // unreadable.chat.3 and so on. Meeting the same value ends the search, so setting one text aside
  // twice does not pile up copies.
  for (int n = 2; n < 100; ++n) {
    const std::optional<std::string> held = storage.getItem(key(aside));
    if (!held || *held == value) break;
    aside = base + "." + std::to_string(n);
  }
  storage.setItem(key(aside), value);
  storage.removeItem(key(k));
  // Const reads get here through readJson, which is why setAside_ is mutable.
  setAside_.push_back(aside);
}

void Stores::write(std::string_view k, const std::string& value) {
  ports_.getStorage().setItem(key(k), value);
}

Lang Stores::loadLang() const {
  const auto text = ports_.getStorage().getItem(key(keys::kLang));
  // An empty optional never equals text, so a missing value gives English just as an unknown one
  // does.
  return text == "zh" ? Lang::zh : Lang::en;
}

void Stores::saveLang(Lang lang) { write(keys::kLang, std::string(base::langCode(lang))); }

std::string Stores::loadBoardId() const {
  auto text = ports_.getStorage().getItem(key(keys::kBoardId));
  // The fallback is whichever board the curriculum lists first, so reordering that list changes
  // the default.
  if (!text || text->empty()) return curriculum::boards().front().id;
  return std::move(*text);
}

void Stores::saveBoardId(std::string_view boardId) { write(keys::kBoardId, std::string(boardId)); }

std::optional<ChildProfile> Stores::loadChildProfile() const {
  auto record = readJson(keys::kChildProfile);
  // ChildProfile::name reads the member unchecked, so the text check has to come first. Valid JSON
  // without such a name reads as none but stays under its key, since readJson was given no shape
  // to insist on.
  if (!record || !isText(*record, "name")) return std::nullopt;
  return ChildProfile{std::move(*record)};
}

void Stores::saveChildProfile(const ChildProfile& profile) {
  write(keys::kChildProfile, base::jsonText(profile.record));
}

std::optional<AISettings> Stores::loadAISettings() const {
  const auto record = readJson(keys::kAISettings);
  if (!record) return std::nullopt;
  const std::string* provider = nonEmptyText(*record, "provider");
  const std::string* model = nonEmptyText(*record, "model");
  if (provider == nullptr || model == nullptr) return std::nullopt;
  std::string apiKey;
  // A key still inside the record wins, and the credential store is then not asked.
  if (const std::string* stored = nonEmptyText(*record, "key")) {
    apiKey = *stored;  // written before keys moved to the credential store
  } else {
    auto secret = ports_.getCredentials().lookup(std::string(kApiKeyCredential));
    // There are two layers to test: whether the lookup worked, and whether it found a key. Failing
    // either leaves apiKey empty for the check below.
    if (secret && *secret) apiKey = std::move(**secret);
  }
  // An empty key passes only for a provider that the relay's table knows and marks as keyOptional.
  // An unknown provider without a key reads as none.
  if (apiKey.empty() && !keyOptional(*provider)) return std::nullopt;
  return AISettings{*provider, *model, std::move(apiKey)};
}

std::expected<void, std::string> Stores::saveAISettings(const AISettings& settings) {
  auto& credentials = ports_.getCredentials();
  // The credential store comes before the record, so when it refuses the key the function returns
  // with the stored provider and model still as they were.
  if (!settings.key.empty()) {
    const auto stored = credentials.store(std::string(kApiKeyCredential), kApiKeyLabel, settings.key);
    if (!stored)
      return std::unexpected("the API key was not saved, because it can only be kept in the "
                             "system keyring and that is not available: " +
                             stored.error());
  } else {
    (void)credentials.erase(std::string(kApiKeyCredential));
  }
  // The new record has no "key" member, so saving over an older one that held the key also takes
  // it out of the local store.
  Json record = Json::object();
  record["provider"] = settings.provider;
  record["model"] = settings.model;
  write(keys::kAISettings, base::jsonText(record));
  return {};
}

std::expected<void, std::string> Stores::clearAISettings() {
  // The record goes first, whatever the keyring answers: with no provider or model stored,
  // loadAISettings returns none even if erasing the key fails.
  ports_.getStorage().removeItem(key(keys::kAISettings));
  const auto erased = ports_.getCredentials().erase(std::string(kApiKeyCredential));
  if (!erased) return std::unexpected("the API key could not be removed from the system keyring: " +
                                      erased.error());
  return {};
}

namespace {

// The well-formed courses of a stored list, in stored order; none when the text is not a list
// at all (`unreadable` then says so).
std::vector<Course> coursesIn(const std::optional<std::string>& text, bool* unreadable = nullptr) {
  std::vector<Course> courses;
  // Missing text is an empty list, not an unreadable one, so the flag stays untouched and
  // changeCourses can start a new list at once.
  if (!text) return courses;
  Json list = base::parseJson(*text);
  if (!list.is_array()) {
    if (unreadable) *unreadable = true;
    return courses;
  }
  for (auto& entry : list)
    if (isWellFormedCourse(entry)) courses.push_back({std::move(entry)});
  return courses;
}

}  // namespace

std::vector<Course> Stores::listCourses() const {
  // A list that cannot be parsed shows as empty here and stays under its key; setting it aside is
  // left to changeCourses.
  return coursesIn(ports_.getStorage().getItem(key(keys::kCourses)));
}

void Stores::changeCourses(const std::function<void(std::vector<Course>&)>& change) {
  // One step in the store: a save in another window cannot be lost between reading and writing.
  // A list that cannot be read stays as it is here; it is kept aside before a new one is written.
  std::optional<std::string> unreadable;
  ports_.getStorage().updateItem(key(keys::kCourses), [&](std::optional<std::string> current) {
    bool bad = false;
    auto courses = coursesIn(current, &bad);
    // A bad list returns before `change` is called, so the edit is left for the second pass and is
    // not applied twice.
    if (bad) {
      unreadable = std::move(current);
      return *unreadable;
    }
    change(courses);
    return courseListText(courses);
  });
  if (!unreadable) return;
  keepAside(keys::kCourses, *unreadable);
  // keepAside has freed the key, so this pass normally starts from an empty list. It still reads
  // `current`, so that courses another window wrote in the meantime are kept and not overwritten.
  ports_.getStorage().updateItem(key(keys::kCourses), [&](std::optional<std::string> current) {
    auto courses = coursesIn(current);
    change(courses);
    return courseListText(courses);
  });
}

std::optional<Course> Stores::getCourse(std::string_view id) const {
  // listCourses returns a fresh vector that lives until the loop ends, so the match can be moved
  // out of it. If an id occurs twice, the first one in stored order is returned.
  for (auto& course : listCourses())
    if (course.id() == id) return std::move(course);
  return std::nullopt;
}

void Stores::upsertCourse(const Course& course) {
  changeCourses([&](std::vector<Course>& courses) {
    // Erasing before appending moves a saved course to the end: saving b into [a, b, c] gives [a,
    // c, b].
    std::erase_if(courses, [&](const Course& c) { return c.id() == course.id(); });
    courses.push_back(course);
  });
}

void Stores::deleteCourse(std::string_view id) {
  changeCourses([&](std::vector<Course>& courses) {
    std::erase_if(courses, [&](const Course& c) { return c.id() == id; });
  });
}

namespace {
std::string workCircuitKey(std::string_view boardId, std::string_view lessonId) {
  return std::string(keys::kWorkCircuitPrefix) + std::string(boardId) + "." + std::string(lessonId);
}
}  // namespace

curriculum::SharedCircuit Stores::loadLessonCircuit(std::string_view boardId,
                                                    std::string_view lessonId) const {
  // No shape is asked for, so JSON that is not a usable circuit is turned down by shareCircuit
  // below and stays under its key, while text that does not parse is set aside.
  auto circuit = readJson(workCircuitKey(boardId, lessonId));
  if (!circuit) return nullptr;
  // One stored before circuits were bounded (or checked) would weigh on every start and every
  // prompt: the lesson's own circuit shows instead.
  auto read = curriculum::shareCircuit(std::move(*circuit));
  return read ? std::move(*read) : nullptr;
}

void Stores::saveLessonCircuit(std::string_view boardId, std::string_view lessonId,
                               const Json& circuit) {
  write(workCircuitKey(boardId, lessonId), base::jsonText(circuit));
}

void Stores::removeLessonCircuit(std::string_view boardId, std::string_view lessonId) {
  ports_.getStorage().removeItem(workCircuitKey(boardId, lessonId));
}

void Stores::migrateCircuitOverrides(std::string_view boardId,
                                     std::span<const std::string> lessonIds) {
  auto& storage = ports_.getStorage();
  for (const std::string& lessonId : lessonIds) {
    const std::string old = key(keys::kCircuitOverridePrefix) + lessonId;
    const std::optional<std::string> stored = storage.getItem(old);
    if (!stored) continue;
    const std::string work = workCircuitKey(boardId, lessonId);
    // Work already on this board wins, and the old circuit is then dropped without being copied.
    // When the store reports a fault the old key stays, so the next start tries again.
    if (!storage.getItem(work)) storage.setItem(work, *stored);
    // Gone only once it is kept where it belongs.
    if (storage.fault().empty()) storage.removeItem(old);
  }
}

std::string Stores::draftKey(std::string_view boardId, std::string_view lessonId) {
  return std::string(keys::kDraftPrefix) + std::string(boardId) + "." + std::string(lessonId);
}

// Drafts are plain code, not JSON, so they skip readJson and are never set aside; an empty draft
// comes back as empty text, distinct from none.
std::optional<std::string> Stores::loadDraft(std::string_view draftKey) const {
  return ports_.getStorage().getItem(key(draftKey));
}

void Stores::saveDraft(std::string_view draftKey, const std::string& code) {
  write(draftKey, code);
}

void Stores::removeDraft(std::string_view draftKey) {
  ports_.getStorage().removeItem(key(draftKey));
}

std::optional<OpenedCourse> Stores::loadOpenCourse() {
  auto& storage = ports_.getStorage();
  const auto id = storage.getItem(key(keys::kOpenCourse));
  if (!id) return std::nullopt;
  std::optional<Course> course = getCourse(*id);
  // Stays null both when the course is gone and when its circuit fails the check, so the one test
  // below covers both cases.
  curriculum::SharedCircuit circuit;
  if (course)
    if (auto read = curriculum::shareCircuit(course->circuit())) circuit = std::move(*read);
  if (!circuit) {
    storage.removeItem(key(keys::kOpenCourse));
    return std::nullopt;
  }
  // A circuit is only read from a course that was found, so `course` holds a value here.
  return OpenedCourse{std::move(*course), std::move(circuit)};
}

void Stores::saveOpenCourse(std::string_view courseId) {
  write(keys::kOpenCourse, std::string(courseId));
}

void Stores::clearOpenCourse() { ports_.getStorage().removeItem(key(keys::kOpenCourse)); }

std::optional<Place> Stores::loadPlace() const {
  const std::optional<Json> record = readJson(keys::kPlace, Shape::object);
  if (!record) return std::nullopt;
  // Each member falls back by itself: a record without a text "tab" still gives its lesson and
  // view, with the tab empty.
  const auto text = [&](const char* name) {
    const Json* value = base::member(*record, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  };
  return Place{text("lesson"), text("tab"), text("view")};
}

void Stores::savePlace(const Place& place) {
  const Json record = {{"lesson", place.lessonId}, {"tab", place.tab}, {"view", place.view}};
  write(keys::kPlace, base::jsonText(record));
}

// With no owner the key is "progress"; with the owner "u1" it is "progress.u1", so each account
// has its own list. The owner must be set before loadProgress or markLessonDone, or they work on
// the shared list.
std::string Stores::progressKey() const {
  return progressOwner_.empty() ? std::string(keys::kProgress)
                                : std::string(keys::kProgress) + "." + progressOwner_;
}

std::vector<LessonDone> Stores::loadProgress() const {
  std::vector<LessonDone> done;
  const std::optional<Json> list = readJson(progressKey(), Shape::array);
  if (!list) return done;
  for (const Json& entry : *list) {
    const auto text = [&](const char* name) {
      const Json* value = base::member(entry, name);
      return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
    };
    LessonDone lesson{text("lesson"), text("at"), text("board")};
    // The lesson id is what markLessonDone compares, so an entry without one is dropped, while a
    // missing moment or board just reads as empty.
    if (!lesson.lessonId.empty()) done.push_back(std::move(lesson));
  }
  return done;
}

bool Stores::markLessonDone(const LessonDone& done) {
  std::vector<LessonDone> progress = loadProgress();
  // Returning before the write is what keeps the first date. Otherwise the whole list is written
  // again with the new lesson last, which keeps it in the order of finishing.
  for (const LessonDone& kept : progress)
    if (kept.lessonId == done.lessonId) return false;
  progress.push_back(done);
  Json list = Json::array();
  for (const LessonDone& lesson : progress)
    list.push_back({{"lesson", lesson.lessonId}, {"at", lesson.at}, {"board", lesson.boardId}});
  write(progressKey(), base::jsonText(list));
  return true;
}

std::vector<KeptMessage> Stores::loadChat() const {
  std::vector<KeptMessage> messages;
  const std::optional<Json> list = readJson(keys::kChat, Shape::array);
  if (!list) return messages;
  for (const Json& entry : *list) {
    const Json* role = base::member(entry, "role");
    const Json* text = base::member(entry, "text");
    if (role == nullptr || text == nullptr || !role->is_string() || !text->is_string()) continue;
    const std::string& r = role->get_ref<const std::string&>();
    // saveChat writes roles as given, so a message with a role outside these three would be stored
    // but dropped on the next load.
    if (r != "ai" && r != "user" && r != "system") continue;
    // saveChat writes "md" only when it is true, so a missing member means false; a value that is
    // not a boolean counts as false too.
    const Json* md = base::member(entry, "md");
    messages.push_back(
        {r, text->get<std::string>(), md != nullptr && md->is_boolean() && md->get<bool>()});
  }
  return messages;
}

void Stores::saveChat(std::span<const KeptMessage> messages, std::size_t budget) {
  // The newest messages that fit, oldest first.
  std::size_t from = messages.size(), used = 0;
  // Walks back from the newest message. With text sizes 50, 30 and 40, oldest first, and a budget
  // of 80, it takes 40 and 30 (70 in all) and stops, since 50 more would make 120; `from` ends at
  // 1. It stops at the first message that does not fit, even if an older one would, so the kept
  // chat has no gaps. A newest message over the budget leaves an empty list.
  while (from > 0 && used + messages[from - 1].text.size() <= budget) {
    --from;
    used += messages[from].text.size();
  }
  Json list = Json::array();
  for (std::size_t i = from; i < messages.size(); ++i) {
    Json entry = {{"role", messages[i].role}, {"text", messages[i].text}};
    if (messages[i].md) entry["md"] = true;
    list.push_back(std::move(entry));
  }
  write(keys::kChat, base::jsonText(list));
}

}  // namespace wirelet::workspace
