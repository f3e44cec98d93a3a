/*
 * Checks how `Stores` turns saved text into records and back, by running it over in-memory storage
 * and an in-memory credential store. Tests either plant raw text under a key and call a loader, or
 * call a save and compare the exact text left behind. Because both ends share the same `storage`
 * object, a test can see side effects such as removed keys, reordered lists and values moved
 * aside. `AIProviders` stands apart and only pins the provider table.
 */
#include "workspace/stores.h"

#include <gtest/gtest.h>

#include "base/js_text.h"
#include "support/memory_ports.h"

using namespace wirelet;
using workspace::Json;
using workspace::Stores;

namespace {

// Member order matters: `stores` is built from `ports`, so `ports` has to be declared, and
// therefore constructed, before it.
struct StoresTest : ::testing::Test {
  // The body runs after `stores` has been constructed, so these tests depend on `Stores` seeing
  // adapters that are registered later than its own construction.
  StoresTest() {
    ports.setStorageAdapter(storage);
    ports.setCredentialStore(credentials);
  }
  // Held here as well as handed to `ports`, so a test can edit `items` or read `writes` behind the
  // back of `Stores`.
  std::shared_ptr<wirelet::testing::MemoryStorage> storage = std::make_shared<wirelet::testing::MemoryStorage>();
  std::shared_ptr<wirelet::testing::MemoryCredentials> credentials =
      std::make_shared<wirelet::testing::MemoryCredentials>();
  ports::PortRegistry ports;
  Stores stores{ports};

  // Looks before it indexes, because `[]` on a map adds an absent key and would upset later checks
  // with `contains` or `empty`. The marker text also keeps an absent key distinct from one stored
  // as an empty string.
  std::string stored(const std::string& key) {
    return storage->items.contains(key) ? storage->items[key] : "(absent)";
  }
};

// One series loop: pin LED to r1.a, r1.b to the anode of led1, and its cathode to GND.
// `loadOpenCourse` must accept it, so it has to stay valid if the circuit rules change.
const char* kValidCircuit =
    R"({"schemaVersion":1,"parts":[{"id":"led1","kind":"led"},{"id":"r1","kind":"resistor"}],)"
    R"("nets":[{"endpoints":[{"pin":"LED"},{"part":"r1","terminal":"a"}]},)"
    R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
    R"({"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})";

// Board, code and creation time are fixed, so courses made here differ only in id, name and
// circuit, and a test can tell which write survived by the name.
workspace::Course course(const std::string& id, const std::string& name,
                         const char* circuit = kValidCircuit) {
  return workspace::makeCourse(id, name, "mega", Json::parse(circuit), "void setup(){}",
                               "2026-12-15T03:00:00.000Z");
}

// Keeps list order and repeated ids, since tests assert on both.
std::vector<std::string> ids(const std::vector<workspace::Course>& courses) {
  std::vector<std::string> list;
  for (const auto& c : courses) list.push_back(c.id());
  return list;
}

}  // namespace

// What each loader makes of a stored text; nullptr stands for a missing key.
TEST_F(StoresTest, LoadersReadStoredTextsWithTheirRules) {
  // Flattens each loader's result to one string so that a single table can cover them all; an
  // empty optional becomes "none", which differs from a record whose fields are empty.
  const auto load = [&](const std::string& which) -> std::string {
    if (which == "lang") return std::string(base::langCode(stores.loadLang()));
    if (which == "boardId") return stores.loadBoardId();
    if (which == "child.profile") {
      const auto p = stores.loadChildProfile();
      return p ? base::jsonText(p->record) : "none";
    }
    if (which == "ai.settings") {
      const auto s = stores.loadAISettings();
      return s ? s->provider + "|" + s->model + "|" + s->key : "none";
    }
    if (which == "courses") return base::jsonText(Json(ids(stores.listCourses())));
    if (which == "place") {
      const auto p = stores.loadPlace();
      // Three separators' worth of detail: `{"lesson":3}` still loads, with the number and the
      // absent fields read as empty strings, giving "||", while an array gives "none".
      return p ? p->lessonId + "|" + p->tab + "|" + p->view : "none";
    }
    if (which == "chat") {
      std::string kept;
      // A star marks a message whose `md` is true. In the long chat row the robot role, the entry
      // without text and the bare 7 are dropped, and `"md":1` does not count as true, so that
      // message ends up as "system:s;".
      for (const auto& m : stores.loadChat()) kept += m.role + ":" + m.text + (m.md ? "*" : "") + ";";
      return kept;
    }
    // Reached by the `work.circuit.mega.blink` rows, whose key matches no branch above; board and
    // lesson here must agree with that key.
    const auto o = stores.loadLessonCircuit("mega", "blink");
    return o ? base::jsonText(o->record()) : "none";
  };
  // Stored before circuits were bounded: 25 parts.
  std::string bigCircuit = R"({"schemaVersion":1,"nets":[],"parts":[)";
  // Gives distinct ids r0 to r24, with a comma before each part but the first, so the text parses
  // and its part count is what sets it apart.
  for (int i = 0; i < 25; ++i)
    bigCircuit += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","kind":"resistor"})";
  bigCircuit += "]}";
  // Rows pin what is tolerated as well as what is refused. In the long courses row, b has no code,
  // c has a null circuit, the next has a numeric id and 7 is no object, so all four go; e stays
  // although its `boardId` is a number. Provider "nobody" loads too, so the loader does not check
  // against the provider table. Language codes must match exactly, without quotes or capitals.
  const struct {
    const char* key;
    const char* text;  // nullptr: nothing stored
    const char* loaded;
  } cases[] = {
      {"lang", nullptr, "en"},
      {"lang", "zh", "zh"},
      {"lang", "en", "en"},
      {"lang", "fr", "en"},
      {"lang", "ZH", "en"},
      {"lang", "\"zh\"", "en"},
      {"boardId", nullptr, "mega"},
      {"boardId", "", "mega"},
      {"boardId", "esp32", "esp32"},
      {"boardId", "uno", "uno"},
      {"child.profile", nullptr, "none"},
      {"child.profile", R"({"name":"Mia","age":11,"createdAt":"x"})",
       R"({"name":"Mia","age":11,"createdAt":"x"})"},
      {"child.profile", R"({"name":"Mia","pet":"cat"})", R"({"name":"Mia","pet":"cat"})"},
      {"child.profile", R"({"name":7,"age":11})", "none"},
      {"child.profile", R"(["Mia"])", "none"},
      {"child.profile", R"({"name":"Mia")", "none"},
      {"ai.settings", R"({"provider":"openai","model":"gpt-4o","key":"sk-1"})", "openai|gpt-4o|sk-1"},
      {"ai.settings", R"({"provider":"openai","model":"","key":"sk-1"})", "none"},
      {"ai.settings", R"({"provider":"openai","model":"gpt-4o"})", "none"},
      {"ai.settings", R"({"provider":"nobody","model":"m","key":"k"})", "nobody|m|k"},
      {"ai.settings", "not json", "none"},
      {"courses", nullptr, "[]"},
      {"courses", R"({"id":"a"})", "[]"},
      {"courses", "[", "[]"},
      {"courses",
       R"([{"id":"a","name":"A","code":"","circuit":{}},{"id":"b","name":"B","circuit":{}},)"
       R"({"id":"c","name":"C","code":"x","circuit":null},{"id":1,"name":"D","code":"","circuit":{}},)"
       R"(7,{"id":"e","name":"E","code":"","circuit":{},"boardId":5}])",
       R"(["a","e"])"},
      {"work.circuit.mega.blink", R"({"schemaVersion":1,"parts":[],"nets":[]})",
       R"({"schemaVersion":1,"parts":[],"nets":[]})"},
      {"work.circuit.mega.blink", R"({"schemaVersion":2,"parts":[],"nets":[]})", "none"},
      {"work.circuit.mega.blink", R"({"schemaVersion":"1"})", "none"},
      {"work.circuit.mega.blink", "1", "none"},
      {"work.circuit.mega.blink", bigCircuit.c_str(), "none"},
      {"place", nullptr, "none"},
      {"place", R"({"lesson":"night","tab":"code","view":"breadboard"})", "night|code|breadboard"},
      {"place", R"({"lesson":3})", "||"},
      {"place", R"(["night"])", "none"},
      {"chat", nullptr, ""},
      {"chat", R"([{"role":"ai","text":"Hi","md":true},{"role":"user","text":"yo"},)"
               R"({"role":"robot","text":"x"},{"role":"system"},7,{"role":"system","text":"s","md":1}])",
       "ai:Hi*;user:yo;system:s;"},
      {"chat", R"({"role":"ai","text":"Hi"})", ""},
  };
  for (const auto& c : cases) {
    // Each row must see its own key alone, including no values set aside by an earlier unreadable
    // row. The credential store is empty throughout, which is why settings without a key in the
    // record come back as "none".
    storage->items.clear();
    if (c.text != nullptr) storage->items[c.key] = c.text;
    const std::string which =
        std::string_view(c.key).starts_with("circuit.override.") ? "override" : c.key;
    EXPECT_EQ(load(which), c.loaded) << c.key << " = " << (c.text ? c.text : "(absent)");
  }
}

// Compares whole strings, so field order and spacing are part of what is checked, not just the
// values.
TEST_F(StoresTest, RecordsAreWrittenAsCompactJson) {
  // Covers the tidying of input: the spaces around the name go and 11.9 is cut down to 11, not
  // rounded to 12.
  stores.saveChildProfile(workspace::makeChildProfile("  Mia ", 11.9, "2026-12-15T03:00:00.000Z"));
  EXPECT_EQ(stored("child.profile"), R"({"name":"Mia","age":11,"createdAt":"2026-12-15T03:00:00.000Z"})");
  stores.upsertCourse(workspace::makeCourse("id-1", "Disco <b>", "esp32", Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"),
                                            "int x = 1;\n", "2026-12-15T03:00:00.000Z"));
  EXPECT_EQ(stored("courses"),
            R"([{"id":"id-1","name":"Disco <b>","boardId":"esp32","circuit":{"schemaVersion":1,"parts":[],"nets":[]},"code":"int x = 1;\n","createdAt":"2026-12-15T03:00:00.000Z"}])");
  // These three values are stored as bare text, not JSON; quotes around them would fail, just as
  // the loader above reads a quoted "zh" as English.
  stores.saveLang(base::Lang::zh);
  stores.saveBoardId("esp32");
  stores.saveOpenCourse("id-1");
  EXPECT_EQ(stored("lang"), "zh");
  EXPECT_EQ(stored("boardId"), "esp32");
  EXPECT_EQ(stored("course.open"), "id-1");
  stores.saveLessonCircuit("esp32", "button", Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"));
  EXPECT_EQ(stored("work.circuit.esp32.button"), R"({"schemaVersion":1,"parts":[],"nets":[]})");
  stores.savePlace({"night", "code", "breadboard"});
  EXPECT_EQ(stored("place"), R"({"lesson":"night","tab":"code","view":"breadboard"})");
  // The newest messages that fit the budget, oldest first.
  const std::vector<workspace::KeptMessage> chat{{"ai", "hello", true}, {"user", "abc", false},
                                                 {"ai", "de", false}};
  // Counting back from the newest, "de" takes 2 and "abc" takes 3, which fills the budget of 5
  // exactly; "hello" would need 5 more. The budget covers message text, not the longer JSON around
  // it. A false `md` is left out of the record.
  stores.saveChat(chat, 5);
  EXPECT_EQ(stored("chat"), R"([{"role":"user","text":"abc"},{"role":"ai","text":"de"}])");
}

// Circuits stored for a lesson on every board move to that lesson's work on the board chosen at
// the move; work already there wins, and the old records go.
TEST_F(StoresTest, LessonCircuitsOfEveryBoardMoveToTheCurrentBoard) {
  const std::string tutorCircuit = R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor"}],"nets":[]})";
  // An empty circuit still counts as work already there, so it must not be replaced by the
  // tutor's.
  const std::string ownWork = R"({"schemaVersion":1,"parts":[],"nets":[]})";
  storage->items["circuit.override.blink"] = tutorCircuit;
  storage->items["circuit.override.night"] = tutorCircuit;
  storage->items["work.circuit.esp32.night"] = ownWork;
  // "button" has no old record, which lets the test show that the move creates nothing for such a
  // lesson.
  const std::vector<std::string> lessons{"blink", "button", "night"};
  stores.migrateCircuitOverrides("esp32", lessons);
  EXPECT_EQ(stored("work.circuit.esp32.blink"), tutorCircuit);
  EXPECT_EQ(stored("work.circuit.esp32.night"), ownWork);
  EXPECT_FALSE(storage->items.contains("circuit.override.blink"));
  EXPECT_FALSE(storage->items.contains("circuit.override.night"));
  EXPECT_FALSE(storage->items.contains("work.circuit.esp32.button"));
  // "mega" is the board loaded when none is stored; the circuits must go to the board passed in
  // instead.
  EXPECT_FALSE(storage->items.contains("work.circuit.mega.blink"));
  ASSERT_TRUE(stores.loadLessonCircuit("esp32", "blink"));
  EXPECT_FALSE(stores.loadLessonCircuit("mega", "blink"));
}

// An upsert takes the old entry out and appends the new one, so patching A turns A, B into B, A.
TEST_F(StoresTest, CourseListOrderFollowsTheLastWrite) {
  stores.upsertCourse(course("A", "first"));
  stores.upsertCourse(course("B", "second"));
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"A", "B"}));
  stores.upsertCourse(course("A", "first, patched"));
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(stores.getCourse("A")->name(), "first, patched");
  EXPECT_FALSE(stores.getCourse("Z"));

  const int writes = storage->writes;
  stores.deleteCourse("nothing-here");
  EXPECT_EQ(storage->writes, writes + 1);  // rewritten although nothing matched
  stores.deleteCourse("B");
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"A"}));
}

// Reading only hides a malformed entry; the next write saves the filtered list, and that is when
// it disappears from storage.
TEST_F(StoresTest, MalformedEntriesAreDroppedForGoodAtTheNextWrite) {
  storage->items["courses"] =
      R"([{"id":"a","name":"A","code":"","circuit":{},"extra":[1]},{"id":"b","name":"B","circuit":{}},)"
      R"({"id":"a","name":"A again","code":"","circuit":{}}])";
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(stores.getCourse("a")->name(), "A");  // the first with that id
  stores.upsertCourse(course("c", "C"));
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"a", "a", "c"}));
  // Searches the raw text, because `listCourses` would leave b out even if it were still stored.
  EXPECT_EQ(stored("courses").find(R"("id":"b")"), std::string::npos);
  EXPECT_NE(stored("courses").find(R"("extra":[1])"), std::string::npos);  // kept as stored
  // Both entries with id "a" are replaced by the single new one at the end, so a, a, c becomes c,
  // a.
  stores.upsertCourse(course("a", "one A"));
  EXPECT_EQ(ids(stores.listCourses()), (std::vector<std::string>{"c", "a"}));
}

// A value that cannot be read is kept aside unchanged, never dropped or written over; a huge one
// is not even parsed.
TEST_F(StoresTest, UnreadableValuesAreKeptAsideNotOverwritten) {
  // Valid JSON, an empty array padded with 9 MiB of spaces, so nothing but its length can make it
  // unreadable.
  const std::string huge = "[" + std::string(9 * 1024 * 1024, ' ') + "]";
  const struct {
    const char* key;
    std::string text;
  } cases[] = {
      {"progress", R"([{"lesson":"blink")"}, {"progress", R"({"lesson":"blink"})"},
      {"chat", "[{oops"},  {"chat", huge},
      {"place", "{\"lesson\""}, {"courses", "[{\"id\":"},
  };
  // The cases include a well-formed object under "progress", where a list is expected: the wrong
  // shape is set aside just like broken syntax.
  for (const auto& c : cases) {
    storage->items.clear();
    storage->items[c.key] = c.text;
    stores.loadProgress();
    stores.loadChat();
    stores.loadPlace();
    // What the child does next writes the key afresh; what was there stays aside.
    stores.markLessonDone({"blink", "2026-12-18T04:00:00Z", "mega"});
    // Also the step that reads "courses" in this loop; none of the three loaders above touches
    // that key.
    stores.upsertCourse(course("c", "C"));
    EXPECT_EQ(stored(std::string("unreadable.") + c.key), c.text) << c.key;
    // Exactly one name is expected, so keys that are merely absent are not reported. Taking the
    // list also empties it, which the next check relies on.
    EXPECT_EQ(stores.takeSetAside(), std::vector<std::string>{std::string("unreadable.") + c.key}) << c.key;
    EXPECT_TRUE(stores.takeSetAside().empty());
  }
  // Storage still holds what the last case, "courses", left: its `markLessonDone` wrote one entry.
  // Since the loop cleared storage before that case, "unreadable.progress" is free again for the
  // steps below.
  EXPECT_EQ(stores.loadProgress().size(), 1u);
  // A second unreadable value never takes the first one's place.
  storage->items["progress"] = "[oops";
  stores.loadProgress();
  storage->items["progress"] = "[oops again";
  stores.loadProgress();
  EXPECT_EQ(stored("unreadable.progress"), "[oops");
  EXPECT_EQ(stored("unreadable.progress.2"), "[oops again");
}

// The stored id is checked when it is loaded, and an id that leads to no usable course is
// forgotten, so the key is gone afterwards.
TEST_F(StoresTest, OpenCourseIsKeptOnlyWhenItStillExistsAndIsValid) {
  const char* invalid = R"({"schemaVersion":1,"parts":[{"id":"x1","kind":"rocket"}],"nets":[]})";
  stores.upsertCourse(course("good", "Good"));
  // Saving accepts the unknown part kind; the circuit is judged only when the course is opened.
  stores.upsertCourse(course("broken", "Broken", invalid));
  const struct {
    const char* open;  // nullptr: no course open
    const char* loaded;
    bool keyKept;
  } cases[] = {
      {nullptr, "none", false},
      {"good", "good", true},
      {"broken", "none", false},
      {"deleted", "none", false},
      {"", "none", false},
  };
  for (const auto& c : cases) {
    // Removes this one key rather than clearing storage, since the courses saved above must last
    // through all the cases.
    storage->items.erase("course.open");
    if (c.open) stores.saveOpenCourse(c.open);
    const auto loaded = stores.loadOpenCourse();
    EXPECT_EQ(loaded ? loaded->course.id() : "none", c.loaded) << (c.open ? c.open : "(none)");
    EXPECT_EQ(storage->items.contains("course.open"), c.keyKept) << (c.open ? c.open : "(none)");
  }
  // The loop ends with no course open, so one is set again to give `clearOpenCourse` something to
  // remove.
  stores.saveOpenCourse("good");
  stores.clearOpenCourse();
  EXPECT_FALSE(storage->items.contains("course.open"));
}

// Settings are split in two: provider and model go to storage, the key to the credential store,
// and loading needs both parts.
TEST_F(StoresTest, TheApiKeyLivesInTheCredentialStore) {
  ASSERT_TRUE(stores.saveAISettings({"openai", "gpt-4o", "sk-secret"}));
  EXPECT_EQ(stored("ai.settings"), R"({"provider":"openai","model":"gpt-4o"})");
  EXPECT_EQ(credentials->secrets[std::string(workspace::kApiKeyCredential)], "sk-secret");
  auto loaded = stores.loadAISettings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->key, "sk-secret");

  // The record read afresh each time: a key removed from the keyring means no settings.
  credentials->secrets.clear();
  EXPECT_FALSE(stores.loadAISettings());

  // An older record that still holds its key is accepted, and the key moves at the next save.
  storage->items["ai.settings"] = R"({"provider":"google","model":"gemini-2.0-flash","key":"old"})";
  // The credential store was emptied above, so "old" can only have come from the record itself.
  loaded = stores.loadAISettings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->key, "old");
  ASSERT_TRUE(stores.saveAISettings(*loaded));
  EXPECT_EQ(stored("ai.settings"), R"({"provider":"google","model":"gemini-2.0-flash"})");
  EXPECT_EQ(credentials->secrets[std::string(workspace::kApiKeyCredential)], "old");

  // Clearing must remove both halves; a key left behind would outlive the settings it belonged to.
  ASSERT_TRUE(stores.clearAISettings());
  EXPECT_EQ(stored("ai.settings"), "(absent)");
  EXPECT_TRUE(credentials->secrets.empty());
  EXPECT_FALSE(stores.loadAISettings());
}

// With the credential store not running, a save has to fail as a whole: storage stays empty, with
// neither the key nor a record that lacks one.
TEST_F(StoresTest, WithoutAKeyringNoKeyIsStoredAnywhere) {
  credentials->running = false;
  const auto saved = stores.saveAISettings({"openai", "gpt-4o", "sk-secret"});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("keyring"), std::string::npos) << saved.error();
  EXPECT_TRUE(storage->items.empty());
  EXPECT_FALSE(stores.loadAISettings());
  // Clearing still removes the stored record and says the keyring could not be asked.
  storage->items["ai.settings"] = R"({"provider":"openai","model":"gpt-4o"})";
  // A false result here does not mean nothing happened: the record is gone, and only the
  // credential half failed.
  EXPECT_FALSE(stores.clearAISettings());
  EXPECT_FALSE(storage->items.contains("ai.settings"));
}

// Joining the rows into one string checks the number of providers, their order, labels and default
// models in a single comparison, so changing any of these means changing this text too.
TEST(AIProviders, AreTheEightInDialogOrder) {
  std::string table;
  for (const auto& p : workspace::aiProviders())
    table += std::string(p.id) + "|" + std::string(p.label) + "|" + std::string(p.defaultModel) + "\n";
  EXPECT_EQ(table,
            "anthropic|Anthropic (Claude)|claude-sonnet-4-6\n"
            "openai|OpenAI (GPT)|gpt-4o\n"
            "google|Google (Gemini)|gemini-2.0-flash\n"
            "mistral|Mistral|mistral-large-latest\n"
            "groq|Groq|llama-3.3-70b-versatile\n"
            "xai|xAI (Grok)|grok-2-latest\n"
            "deepseek|DeepSeek|deepseek-chat\n"
            "local|Local model (this computer)|llama3.2\n");
}
