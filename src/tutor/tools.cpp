/*
 * Holds the catalogue of tools offered to the model and translates the model's calls into typed
 * actions for the workspace. The catalogue is JSON text whose part names, terminals and advice are
 * filled in from the curriculum, and for a given board the circuit tool's pin list is replaced as
 * well; finished catalogues are kept and shared. In the other direction a call's name and
 * arguments are checked into one action or dropped without an error. An action can then be written
 * back as JSON or asked whether the child must agree first. Tool names tie the two directions
 * together, so a renamed or added tool must be changed in the catalogue, the parser and the list
 * of kinds.
 */
#include "tutor/tools.h"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "curriculum/circuit.h"
#include "curriculum/pinout.h"
#include "base/js_text.h"
#include "base/utf8.h"

namespace wirelet::tutor {

namespace {

// The catalogue as the model sees it. Object schemas list `type`, `additionalProperties`,
// `properties` and then `required`; an enumeration has no `type`.
constexpr const char* kCatalogue = R"json([
{"name": "loadLesson",
 "description": "Open a numbered lesson (1-based) in the workspace — loads its starter code and circuit.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"lesson": {"type": "integer", "description": "lesson number, starting at 1"}},
   "required": ["lesson"]}},
{"name": "setCode",
 "description": "Replace the code in the editor with a complete Arduino sketch. Use this to give the kid code instead of only writing it in chat.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"source": {"type": "string", "description": "the full .ino sketch"}},
   "required": ["source"]}},
{"name": "setChildInfo",
 "description": "Save the kid's name and age once they tell you (first-run onboarding). Call this as soon as you learn both.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"name": {"type": "string"},
                  "age": {"type": "integer", "description": "the kid's age in years"}},
   "required": ["name", "age"]}},
{"name": "updateCircuit",
 "description": "Replace the circuit (wiring diagram). The kid can only change the circuit by talking to you — you compose it from the known parts. Describe WHO connects to WHO via nets; you do NOT place breadboard holes, the app lays it out. Board pins: for a lesson's simple circuit use the roles LED, DOUT, DIN, PWM, ADC, VCC, GND (the app prints the board's real pin); where a circuit needs more than one pin of a kind (three LEDs, two buttons, an RGB LED), name real pins of this board instead (D7, A3, 5V on the Mega; GPIO21, 3V3 on the ESP32), as listed in the pin enum and the pin table in the context. One name per pin: never a role and the real pin it stands for. Each part has FIXED terminal names — use these EXACT strings in endpoint.terminal (nothing else): {parts} Every net must list at least 2 endpoints, and each endpoint is EITHER {pin} OR {part, terminal} (never both). An LED must have a series resistor. Give the full parts + nets list each time, then explain in one kid-friendly sentence what changed.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {
     "parts": {"type": "array", "description": "components (max 24)",
       "items": {"type": "object", "additionalProperties": false,
         "properties": {
           "id": {"type": "string", "description": "stable unique id like led1, r1"},
           "kind": {"enum": []},
           "value": {"type": "string", "description": "e.g. 220Ω, 10kΩ, 10µF"},
           "color": {"enum": ["red", "green", "yellow", "blue", "white"]}},
         "required": ["id", "kind"]}},
     "nets": {"type": "array", "description": "electrical connections; each net wires 2+ endpoints together",
       "items": {"type": "object", "additionalProperties": false,
         "properties": {
           "role": {"enum": ["gnd", "vcc", "signal", "pwm", "sense", "anode"]},
           "endpoints": {"type": "array", "minItems": 2,
             "items": {"type": "object", "additionalProperties": false,
               "properties": {"part": {"type": "string"}, "terminal": {"type": "string"},
                              "pin": {"enum": ["LED", "DOUT", "DIN", "PWM", "ADC", "VCC", "GND"]}}}}},
         "required": ["endpoints"]}}},
   "required": ["parts", "nets"]}},
{"name": "saveCourse",
 "description": "Save the kid's current circuit + code as a new named course (so they can load it again later). Use when they made something new, or when the circuit has changed a lot from the lesson — suggest a fun short name.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"name": {"type": "string", "description": "a short fun course name"}},
   "required": ["name"]}},
{"name": "loadCourse",
 "description": "Open a saved or built-in course by its id (ids are listed in the context).",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"courseId": {"type": "string"}},
   "required": ["courseId"]}},
{"name": "switchTab",
 "description": "Switch the right panel between the circuit view and the code view. Use it to steer attention — show 'circuit' when explaining the wiring, 'code' when it's time to write or read the program.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"tab": {"enum": ["circuit", "code"], "description": "which view to show"}},
   "required": ["tab"]}},
{"name": "run",
 "description": "Compile the current code and flash it to the board. Only when the kid is ready to try it on real hardware.",
 "parameters": {"type": "object", "additionalProperties": false, "properties": {}}},
{"name": "clearCode",
 "description": "Empty the code editor.",
 "parameters": {"type": "object", "additionalProperties": false, "properties": {}}},
{"name": "markLessonDone",
 "description": "Mark a built-in lesson as done, when the kid says it works on their real board and what they describe meets the lesson's goal (on the virtual board the app sees it by itself). Use the lesson id from the context.",
 "parameters": {"type": "object", "additionalProperties": false,
   "properties": {"lesson": {"type": "string", "description": "the lesson's id, e.g. traffic"}},
   "required": ["lesson"]}}
])json";

// The parts as the circuit tool describes them: each kind's terminals, then its wiring advice.
std::string partsText() {
  // The closing period ends the terminal list; each advice then brings its own leading space, and
  // kinds without advice add nothing.
  std::string text = curriculum::terminalList(" → ", ", ", "; ") + ".";
  for (const curriculum::PartKind& kind : curriculum::partTerminals())
    if (!kind.advice.empty()) text += " " + std::string(kind.advice);
  return text;
}

// Parses the catalogue text afresh on each call, so the caller gets its own copy to change.
// Malformed catalogue text would throw here, at first use and not at build time.
std::vector<ToolDefinition> buildCatalogue() {
  std::vector<ToolDefinition> tools;
  for (auto& entry : Json::parse(kCatalogue)) {
    std::string description = entry["description"].get<std::string>();
    // Only updateCircuit's description contains this marker, so the branch also picks the one tool
    // whose schema has the `kind` list. The 7 is the length of "{parts}" and must change with it.
    if (const auto at = description.find("{parts}"); at != std::string::npos) {
      description.replace(at, 7, partsText());
      // The list is empty in the catalogue text and filled from the curriculum, so a part kind
      // added there reaches the model without an edit here.
      Json& kinds = entry["parameters"]["properties"]["parts"]["items"]["properties"]["kind"]["enum"];
      for (std::string_view kind : curriculum::partKinds()) kinds.push_back(kind);
    }
    // The parsed document is a temporary that ends with the loop, so the parameters can be moved
    // out of it.
    tools.push_back({entry["name"].get<std::string>(), std::move(description),
                     std::move(entry["parameters"])});
  }
  return tools;
}

// A field of the arguments; arguments that are not an object have no fields.
const Json* field(const Json& args, const char* name) { return base::member(args, name); }

// The numeric argument rule: what Number() makes of the value, finite, truncated toward zero.
std::optional<double> wholeNumber(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // A number may come as text: "3.9" gives 3 and -2.7 gives -2, while "abc" becomes NaN and is
  // refused below. By JavaScript's rule "" and null count as 0 and true as 1, so these pass.
  const double number = base::jsNumber(value);
  // Infinity and NaN have no form in JSON, so they must not get into an action that actionJson
  // writes out later.
  if (!std::isfinite(number)) return std::nullopt;
  return std::trunc(number);
}

// Names the model gives (a course's, the child's) are shown in headers and lists: at most this
// many characters are kept.
constexpr std::size_t kMaxNameLength = 60;

// `text` cut after `count` characters (code points), trailing white space of the cut removed.
std::string firstCharacters(const std::string& text, std::size_t count) {
  // Counting code points keeps a multi-byte character whole: 60 characters can take up to 240
  // bytes.
  const std::string_view cut = base::firstCodePoints(text, count);
  // Equal sizes mean nothing was cut, and the text is returned untouched. Otherwise the cut may
  // end on a space: "ab cd" cut after 3 is "ab ", returned as "ab".
  return cut.size() == text.size() ? text : std::string(base::jsTrim(cut));
}

// A text argument, trimmed, when something is left.
std::optional<std::string> trimmedText(const Json* value) {
  // Unlike wholeNumber, this does not convert: a number or boolean given as a name is refused.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto text = base::jsTrim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The trimmed text is a view into the argument's own string, so it is copied before it leaves
  // the function.
  return std::string(text);
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned span stays valid. Its
// pin list holds just the seven role names from the catalogue text.
std::span<const ToolDefinition> tutorTools() {
  static const std::vector<ToolDefinition> tools = buildCatalogue();
  return tools;
}

std::span<const ToolDefinition> tutorTools(const curriculum::Board& board) {
  // Built once per board: the circuit tool's pins are the roles and this board's own pins.
  static std::map<std::string, std::vector<ToolDefinition>> byBoard;
  // Guards both the lookup and the building, so two threads asking for a new board cannot build it
  // twice or see it half filled.
  static std::mutex guard;
  std::lock_guard lock(guard);
  // The board's id alone is the key: boards with equal ids share one catalogue, and later changes
  // to a board's pins do not show. Entries of a std::map do not move when others are added, so
  // spans returned earlier stay valid after the lock is released.
  auto [at, fresh] = byBoard.try_emplace(board.id);
  if (fresh) {
    at->second = buildCatalogue();
    Json pins = Json::array();
    // Roles come first, then the real pins. GND is already among the roles and is left out below,
    // since an enumeration should not list a value twice.
    for (std::string_view role : curriculum::kBoardPins) pins.push_back(role);
    for (const curriculum::BoardPin& pin : curriculum::pinsOf(board))
      if (pin.name != "GND") pins.push_back(pin.name);
    // The pin list is moved into the tool, which works because a single tool has this name; a
    // second match would receive an emptied list. The path must follow the nesting of the
    // catalogue's schema, as indexing with a wrong key would quietly create a new entry.
    for (ToolDefinition& tool : at->second)
      if (tool.name == "updateCircuit")
        tool.parameters["properties"]["nets"]["items"]["properties"]["endpoints"]["items"]
                       ["properties"]["pin"]["enum"] = std::move(pins);
  }
  return at->second;
}

// The fields are copied, because the definition usually belongs to a shared catalogue that later
// turns use again.
Json toolJson(const ToolDefinition& tool) {
  Json json = Json::object();
  json["name"] = tool.name;
  json["description"] = tool.description;
  json["parameters"] = tool.parameters;
  return json;
}

std::string_view kindOf(const TutorAction& action) {
  // Indexed by the variant's position, so the order must be that of TutorAction: Run is
  // alternative 7 and finds "run" at index 7. A new alternative needs its name at the same place,
  // or later kinds are reported wrongly.
  static constexpr std::string_view kKinds[] = {"loadLesson", "setCode",    "setChildInfo",
                                                "updateCircuit", "saveCourse", "loadCourse",
                                                "switchTab",  "run",        "clearCode",
                                                "markLessonDone"};
  return kKinds[action.index()];
}

// Run and ClearCode match no branch and are written as their kind alone. A new alternative that
// has fields compiles without a branch too, but its fields would then be missing from the output.
Json actionJson(const TutorAction& action) {
  Json json = Json::object();
  json["kind"] = kindOf(action);
  std::visit(
      [&json](const auto& a) {
        using Action = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<Action, LoadLesson>) {
          json["lesson"] = base::wholeNumberJson(a.lesson);
        } else if constexpr (std::is_same_v<Action, SetCode>) {
          json["source"] = a.source;
        } else if constexpr (std::is_same_v<Action, SetChildInfo>) {
          json["name"] = a.name;
          json["age"] = base::wholeNumberJson(a.age);
        } else if constexpr (std::is_same_v<Action, UpdateCircuit>) {
          json["circuit"] = a.circuit;
        } else if constexpr (std::is_same_v<Action, SaveCourse>) {
          json["name"] = a.name;
        } else if constexpr (std::is_same_v<Action, LoadCourse>) {
          json["courseId"] = a.courseId;
        } else if constexpr (std::is_same_v<Action, SwitchTab>) {
          json["tab"] = a.tab;
        } else if constexpr (std::is_same_v<Action, MarkLessonDone>) {
          // Written under the tool's argument name, not the member's. Both lesson actions thus use
          // "lesson", a number for loadLesson and an id string for markLessonDone; `kind` tells
          // them apart.
          json["lesson"] = a.lessonId;
        }
      },
      action);
  return json;
}

// Each branch returns only when its arguments are usable; otherwise control falls through to the
// common end. Extra arguments are ignored.
std::optional<TutorAction> parseToolCall(const ToolCall& call) {
  const Json& args = call.args;  // null and non-objects simply have no fields
  const std::string& name = call.name;
  if (name == "loadLesson") {
    // Zero, negative and huge numbers pass, so whoever opens the lesson has to check the range.
    if (const auto lesson = wholeNumber(field(args, "lesson"))) return LoadLesson{*lesson};
  } else if (name == "setCode") {
    const Json* source = field(args, "source");
    // Trimming serves only to refuse a blank sketch; the source itself is kept with its white
    // space, so indentation and the final line feed survive.
    if (source != nullptr && source->is_string() &&
        !base::jsTrim(source->get_ref<const std::string&>()).empty())
      return SetCode{source->get<std::string>()};
  } else if (name == "setChildInfo") {
    auto childName = trimmedText(field(args, "name"));
    const auto age = wholeNumber(field(args, "age"));
    // Both are needed: a name without a usable age drops the whole call. The age is not
    // range-checked.
    if (childName && age)
      return SetChildInfo{firstCharacters(std::move(*childName), kMaxNameLength), *age};
  } else if (name == "updateCircuit") {
    const Json* parts = field(args, "parts");
    const Json* nets = field(args, "nets");
    // Only the outer shape is checked. Empty arrays pass, as do unknown parts or terminals, so the
    // circuit needs validating before it is used.
    if (parts != nullptr && parts->is_array() && nets != nullptr && nets->is_array()) {
      Json circuit = Json::object();
      // The version is set here and not taken from the model; other arguments it may have sent are
      // not copied into the circuit.
      circuit["schemaVersion"] = 1;
      circuit["parts"] = *parts;
      circuit["nets"] = *nets;
      return UpdateCircuit{std::move(circuit)};
    }
  } else if (name == "saveCourse") {
    // Trimmed before it is cut, so leading spaces do not use up the 60 characters.
    if (auto courseName = trimmedText(field(args, "name")))
      return SaveCourse{firstCharacters(std::move(*courseName), kMaxNameLength)};
  } else if (name == "loadCourse") {
    // Unlike a name, the id is not shortened: a cut id would no longer match its course.
    if (auto id = trimmedText(field(args, "courseId"))) return LoadCourse{std::move(*id)};
  } else if (name == "switchTab") {
    const Json* tab = field(args, "tab");
    // The match is exact, so "Circuit" or "code " is refused and not corrected.
    if (tab != nullptr && tab->is_string() && (*tab == "circuit" || *tab == "code"))
      return SwitchTab{tab->get<std::string>()};
  } else if (name == "run") {
    // Takes no arguments, so whatever came along is ignored; the same holds for clearCode.
    return Run{};
  } else if (name == "clearCode") {
    return ClearCode{};
  } else if (name == "markLessonDone") {
    if (auto id = trimmedText(field(args, "lesson")))
      return MarkLessonDone{firstCharacters(std::move(*id), kMaxNameLength)};
  }
  // Reached by unknown tool names and by known ones with unusable arguments alike; the caller
  // cannot tell the two apart from the result.
  return std::nullopt;
}

bool needsConfirmation(const TutorAction& action) {
  // Whatever is not listed here goes ahead without asking, including setCode and updateCircuit,
  // which replace the child's work. A new action therefore needs no agreement unless it is added
  // to this test.
  return std::holds_alternative<Run>(action) || std::holds_alternative<ClearCode>(action);
}

}  // namespace wirelet::tutor
