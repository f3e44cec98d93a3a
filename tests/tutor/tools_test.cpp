#include "tutor/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/js_text.h"
#include "curriculum/pinout.h"
#include "relay/providers.h"

using namespace wirelet;
using tutor::Json;
using tutor::ToolCall;

namespace {

// Every object schema inside `schema`, with the path that leads to it.
void forEachObjectSchema(const Json& schema, const std::string& path,
                         const std::function<void(const Json&, const std::string&)>& visit) {
  if (!schema.is_object()) return;
  if (schema.contains("type") && schema["type"] == "object") visit(schema, path);
  if (schema.contains("properties"))
    for (const auto& [name, property] : schema["properties"].items())
      forEachObjectSchema(property, path + "." + name, visit);
  if (schema.contains("items")) forEachObjectSchema(schema["items"], path + "[]", visit);
}

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

Json parsed(const char* name, const char* args) {
  const auto action = tutor::parseToolCall({name, Json::parse(args)});
  return action ? tutor::actionJson(*action) : Json();
}

}  // namespace

TEST(TutorTools, AreTheToolsInTheirFixedOrder) {
  std::vector<std::string> names;
  for (const auto& tool : tutor::tutorTools()) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"loadLesson", "setCode", "setChildInfo",
                                             "updateCircuit", "saveCourse", "loadCourse",
                                             "switchTab", "run", "clearCode",
                                             "markLessonDone"}));
  for (const auto& tool : tutor::tutorTools())
    EXPECT_EQ(keysOf(tutor::toolJson(tool)),
              (std::vector<std::string>{"name", "description", "parameters"}));
}

TEST(TutorTools, EveryObjectSchemaIsClosedAndEnumerationsHaveNoType) {
  for (const auto& tool : tutor::tutorTools()) {
    int objects = 0;
    forEachObjectSchema(tool.parameters, tool.name, [&](const Json& schema, const std::string& at) {
      ++objects;
      auto keys = keysOf(schema);
      const bool hasRequired = schema.contains("required");
      std::vector<std::string> expected{"type", "additionalProperties", "properties"};
      if (hasRequired) expected.push_back("required");
      EXPECT_EQ(keys, expected) << at;
      EXPECT_EQ(schema["additionalProperties"], false) << at;
      for (const auto& [name, property] : schema["properties"].items()) {
        if (property.contains("enum")) {
          EXPECT_FALSE(property.contains("type")) << at << "." << name;
        }
        for (const auto& [keyword, value] : property.items())
          EXPECT_TRUE(keyword == "type" || keyword == "enum" || keyword == "description" ||
                      keyword == "items" || keyword == "minItems")
              << at << "." << name << " uses " << keyword;
      }
    });
    EXPECT_GE(objects, 1) << tool.name;
  }
}

TEST(TutorTools, SerialiseExactly) {
  const auto tools = tutor::tutorTools();
  const auto text = [&](std::size_t i) { return base::jsonText(tutor::toolJson(tools[i])); };
  EXPECT_EQ(text(0),
            R"({"name":"loadLesson","description":"Open a numbered lesson (1-based) in the workspace — loads its starter code and circuit.","parameters":{"type":"object","additionalProperties":false,"properties":{"lesson":{"type":"integer","description":"lesson number, starting at 1"}},"required":["lesson"]}})");
  EXPECT_EQ(text(2),
            R"({"name":"setChildInfo","description":"Save the kid's name and age once they tell you (first-run onboarding). Call this as soon as you learn both.","parameters":{"type":"object","additionalProperties":false,"properties":{"name":{"type":"string"},"age":{"type":"integer","description":"the kid's age in years"}},"required":["name","age"]}})");
  EXPECT_EQ(text(6),
            R"({"name":"switchTab","description":"Switch the right panel between the circuit view and the code view. Use it to steer attention — show 'circuit' when explaining the wiring, 'code' when it's time to write or read the program.","parameters":{"type":"object","additionalProperties":false,"properties":{"tab":{"enum":["circuit","code"],"description":"which view to show"}},"required":["tab"]}})");
  EXPECT_EQ(text(8),
            R"({"name":"clearCode","description":"Empty the code editor.","parameters":{"type":"object","additionalProperties":false,"properties":{}}})");
  EXPECT_EQ(base::jsonText(tools[3].parameters),
            R"js({"type":"object","additionalProperties":false,"properties":{"parts":{"type":"array","description":"components (max 24)","items":{"type":"object","additionalProperties":false,"properties":{"id":{"type":"string","description":"stable unique id like led1, r1"},"kind":{"enum":["led","resistor","pushbutton","photoresistor","potentiometer","capacitor","npn","buzzer","piezo","rgb_led","servo","seven_segment","lcd1602","motor","diode","slide_switch","tilt_switch","tmp36","ultrasonic","joystick","pir","led_matrix"]},"value":{"type":"string","description":"e.g. 220)js"
            "\u03A9, 10k\u03A9, 10\u00B5"
            R"js(F"},"color":{"enum":["red","green","yellow","blue","white"]}},"required":["id","kind"]}},"nets":{"type":"array","description":"electrical connections; each net wires 2+ endpoints together","items":{"type":"object","additionalProperties":false,"properties":{"role":{"enum":["gnd","vcc","signal","pwm","sense","anode"]},"endpoints":{"type":"array","minItems":2,"items":{"type":"object","additionalProperties":false,"properties":{"part":{"type":"string"},"terminal":{"type":"string"},"pin":{"enum":["LED","DOUT","DIN","PWM","ADC","VCC","GND"]}}}}},"required":["endpoints"]}}},"required":["parts","nets"]})js");
}

TEST(TutorTools, DescriptionsAreTheModelsInstructions) {
  const std::map<std::string, std::string> descriptions = {
      {"setCode",
       "Replace the code in the editor with a complete Arduino sketch. Use this to give the kid "
       "code instead of only writing it in chat."},
      {"updateCircuit",
       "Replace the circuit (wiring diagram). The kid can only change the circuit by talking to "
       "you — you compose it from the known parts. Describe WHO connects to WHO via nets; you do "
       "NOT place breadboard holes, the app lays it out. Board pins: for a lesson's simple circuit "
       "use the roles LED, DOUT, DIN, PWM, ADC, VCC, GND (the app prints the board's real pin); "
       "where a circuit needs more than one pin of a kind (three LEDs, two buttons, an RGB LED), "
       "name real pins of this board instead (D7, A3, 5V on the Mega; GPIO21, 3V3 on the ESP32), "
       "as listed in the pin enum and the pin table in the context. One name per pin: never a "
       "role and the real pin it stands for. Each part has "
       "FIXED terminal names — use these EXACT strings in endpoint.terminal (nothing else): led → "
       "anode, cathode; resistor → a, b; pushbutton → a, b; photoresistor → a, b; potentiometer → "
       "t1, wiper, t2; capacitor → pos, neg; npn → base, collector, emitter; buzzer → pos, neg; "
       "piezo → pos, neg; rgb_led → red, green, blue, common; servo → signal, vplus, gnd; "
       "seven_segment → a, b, c, d, e, f, g, dp, common; lcd1602 → vss, vdd, v0, rs, rw, e, d0, "
       "d1, d2, d3, d4, d5, d6, d7, a, k; motor → a, b; diode → anode, cathode; slide_switch → "
       "common, a, b; tilt_switch → a, b; tmp36 → vs, vout, gnd; ultrasonic → vcc, trig, echo, "
       "gnd; joystick → vrx, vry, sw, vcc, gnd; pir → vcc, out, gnd; led_matrix → vcc, gnd, din, cs, clk. A buzzer beeps by "
       "itself while its pin is HIGH; a piezo (passive buzzer) plays the note the sketch gives "
       "with tone(pin, hertz). An rgb_led or seven_segment is common cathode (common to GND) "
       "unless its value is \"common anode\" (common to 5V); each colour or segment needs its "
       "own resistor. A servo's vplus goes to 5V, gnd to GND and only signal to a pin (the sketch "
       "uses Servo.h; ESP32Servo.h on the ESP32). An lcd1602 (LiquidCrystal.h) needs vss and rw "
       "to GND, vdd to 5V, v0 to a potentiometer's wiper for contrast, a through a 220Ω resistor "
       "to 5V and k to GND. A motor never hangs from a pin: it goes between 5V and an npn's "
       "collector (emitter to GND, base through a 1kΩ resistor to a PWM pin), with a diode across "
       "it, cathode on the 5V side. "
       "Sensors need their supply (vcc/vs to 5V, gnd to GND); a tmp36's vout and a joystick's vrx "
       "and vry go to analog pins (A0…), an ultrasonic's trig to a pin the sketch drives and echo "
       "to one it reads with pulseIn (cm = microseconds / 58); a joystick's sw, a tilt switch and "
       "a slide switch's common go to a pin read with INPUT_PULLUP, the other side to GND; a pir's "
       "out reads HIGH while it sees motion. An 8×8 matrix module (MAX7219) needs VCC on 5V and "
       "GND; din, cs and clk go to three pins the sketch drives, as LedControl lc(din, clk, cs, 1) "
       "names them; it starts asleep until lc.shutdown(0, false). "
       "Every net must list at least 2 endpoints, and each endpoint is EITHER {pin} OR {part, "
       "terminal} (never both). An LED must have a series resistor. Give the full parts + nets "
       "list each time, then explain in one kid-friendly sentence what changed."},
      {"saveCourse",
       "Save the kid's current circuit + code as a new named course (so they can load it again "
       "later). Use when they made something new, or when the circuit has changed a lot from the "
       "lesson — suggest a fun short name."},
      {"loadCourse", "Open a saved or built-in course by its id (ids are listed in the context)."},
      {"run",
       "Compile the current code and flash it to the board. Only when the kid is ready to try it "
       "on real hardware."},
  };
  for (const auto& tool : tutor::tutorTools())
    if (descriptions.contains(tool.name)) {
      EXPECT_EQ(tool.description, descriptions.at(tool.name)) << tool.name;
    }
}

// For a board, the circuit tool's pins are the roles and that board's own pins, nothing else.
TEST(TutorTools, TheCircuitToolOffersTheBoardsOwnPins) {
  for (const auto& board : curriculum::boards()) {
    const auto tools = tutor::tutorTools(board);
    ASSERT_EQ(tools.size(), tutor::tutorTools().size());
    const Json pins = tools[3].parameters["properties"]["nets"]["items"]["properties"]["endpoints"]
                                         ["items"]["properties"]["pin"]["enum"];
    std::vector<std::string> names = pins.get<std::vector<std::string>>();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
              (std::vector<std::string>{"LED", "DOUT", "DIN", "PWM", "ADC", "VCC", "GND"}));
    for (std::size_t i = 7; i < names.size(); ++i) {
      EXPECT_NE(curriculum::findPin(board, names[i]), nullptr) << board.id << " " << names[i];
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "GND"), 1) << board.id;
    const bool mega = board.id == "mega", esp32 = board.id == "esp32";
    EXPECT_EQ(std::count(names.begin(), names.end(), "D50"), mega ? 1 : 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "D13"), esp32 ? 0 : 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "GPIO21"), esp32 ? 1 : 0);
    // The other tools are the same as without a board.
    for (std::size_t i = 0; i < tools.size(); ++i) {
      if (i == 3) continue;
      EXPECT_EQ(tools[i].parameters, tutor::tutorTools()[i].parameters);
    }
  }
}

// Every provider's request builder takes the board's circuit tool with its pins intact.
TEST(TutorTools, EveryProviderTakesTheBoardsCircuitTool) {
  for (const auto& board : curriculum::boards()) {
    relay::ProviderPrompt prompt;
    prompt.system = "Be kind.";
    prompt.messages = {{"user", "make a traffic light"}};
    const auto tools = tutor::tutorTools(board);
    prompt.tools.assign(tools.begin(), tools.end());
    for (const relay::ProviderInfo& provider : relay::providers()) {
      SCOPED_TRACE(board.id + " " + std::string(provider.id));
      auto target = relay::resolveTarget({std::string(provider.id), "M", "K"});
      ASSERT_TRUE(target);
      const Json body = Json::parse(relay::providerRequest(prompt, *target).body);
      const std::string text = body.dump();
      EXPECT_NE(text.find("\"" + board.pinout.back().name + "\""), std::string::npos);
      EXPECT_NE(text.find("updateCircuit"), std::string::npos);
    }
  }
}

TEST(TutorTools, TheCircuitToolNamesEveryTerminalOfTheCircuitModel) {
  const std::string& description = tutor::tutorTools()[3].description;
  for (const char* terms : {"led → anode, cathode", "potentiometer → t1, wiper, t2",
                            "npn → base, collector, emitter", "LED, DOUT, DIN, PWM, ADC, VCC, GND"})
    EXPECT_NE(description.find(terms), std::string::npos) << terms;
}

TEST(ParseToolCall, AcceptsOrDropsEachCall) {
  const struct {
    const char* name;
    std::string args;
    std::string action;  // "null": the call is dropped
  } cases[] = {
      // loadLesson and the numeric rule
      {"loadLesson", R"({"lesson":"3"})", R"({"kind":"loadLesson","lesson":3})"},
      {"loadLesson", R"({"lesson":2.7})", R"({"kind":"loadLesson","lesson":2})"},
      {"loadLesson", R"({"lesson":""})", R"({"kind":"loadLesson","lesson":0})"},
      {"loadLesson", R"({"lesson":null})", R"({"kind":"loadLesson","lesson":0})"},
      {"loadLesson", R"({"lesson":"three"})", "null"},
      {"loadLesson", R"({"lesson":" 3 "})", R"({"kind":"loadLesson","lesson":3})"},
      {"loadLesson", R"({"lesson":"0x1A"})", R"({"kind":"loadLesson","lesson":26})"},
      {"loadLesson", R"({"lesson":"1e2"})", R"({"kind":"loadLesson","lesson":100})"},
      {"loadLesson", R"({"lesson":"-1.5"})", R"({"kind":"loadLesson","lesson":-1})"},
      {"loadLesson", R"({"lesson":-0.5})", R"({"kind":"loadLesson","lesson":0})"},
      {"loadLesson", R"({"lesson":[]})", R"({"kind":"loadLesson","lesson":0})"},
      {"loadLesson", R"({"lesson":[7]})", R"({"kind":"loadLesson","lesson":7})"},
      {"loadLesson", R"({"lesson":[1,2]})", "null"},
      {"loadLesson", R"({"lesson":true})", R"({"kind":"loadLesson","lesson":1})"},
      {"loadLesson", R"({"lesson":false})", R"({"kind":"loadLesson","lesson":0})"},
      {"loadLesson", R"({"lesson":{}})", "null"},
      {"loadLesson", R"({"lesson":"abc"})", "null"},
      {"loadLesson", R"({"lesson":"Infinity"})", "null"},
      {"loadLesson", R"({"lesson":"1e400"})", "null"},
      {"loadLesson", R"({"lesson":1e300})", R"({"kind":"loadLesson","lesson":1e+300})"},
      {"loadLesson", R"({"lessons":1})", "null"},
      {"loadLesson", R"(null)", "null"},
      {"loadLesson", R"([{"lesson":1}])", "null"},
      {"loadLesson", R"("lesson 1")", "null"},
      // setCode
      {"setCode", R"({"source":" \n\t\u3000 "})", "null"},
      {"setCode", R"({"source":"\n\nvoid setup() {}\n"})",
       R"({"kind":"setCode","source":"\n\nvoid setup() {}\n"})"},
      {"setCode", R"({"source":42})", "null"},
      {"setCode", R"({})", "null"},
      // setChildInfo
      {"setChildInfo", R"({"name":"  Mia ","age":"11"})",
       R"({"kind":"setChildInfo","name":"Mia","age":11})"},
      {"setChildInfo", R"({"name":"\u3000小明\u00A0","age":9.9})",
       R"({"kind":"setChildInfo","name":"小明","age":9})"},
      {"setChildInfo", R"({"name":"   ","age":9})", "null"},
      // Names are cut to 60 characters (here 59 × "M" and two Chinese characters).
      {"setChildInfo", R"({"name":")" + std::string(59, 'M') + R"(小明","age":9})",
       R"({"kind":"setChildInfo","name":")" + std::string(59, 'M') + R"(小","age":9})"},
      {"setChildInfo", R"({"name":"Mia"})", "null"},
      {"setChildInfo", R"({"name":7,"age":9})", "null"},
      {"setChildInfo", R"({"name":"Mia","age":"ten"})", "null"},
      // updateCircuit
      {"updateCircuit", R"({"parts":[],"nets":[]})",
       R"({"kind":"updateCircuit","circuit":{"schemaVersion":1,"parts":[],"nets":[]}})"},
      {"updateCircuit", R"({"nets":[],"schemaVersion":7,"title":"x","parts":[1,"led"]})",
       R"({"kind":"updateCircuit","circuit":{"schemaVersion":1,"parts":[1,"led"],"nets":[]}})"},
      {"updateCircuit", R"({"parts":[]})", "null"},
      {"updateCircuit", R"({"parts":{},"nets":[]})", "null"},
      // saveCourse, loadCourse
      {"saveCourse", R"({"name":"  Disco Lights "})", R"({"kind":"saveCourse","name":"Disco Lights"})"},
      {"saveCourse", R"({"name":")" + std::string(10'000, 'D') + R"("})",
       R"({"kind":"saveCourse","name":")" + std::string(60, 'D') + R"("})"},
      {"saveCourse", R"({"name":"\u2028"})", "null"},
      {"loadCourse", R"({"courseId":" lesson-blink "})",
       R"({"kind":"loadCourse","courseId":"lesson-blink"})"},
      {"loadCourse", R"({"courseId":42})", "null"},
      // switchTab
      {"switchTab", R"({"tab":"circuit"})", R"({"kind":"switchTab","tab":"circuit"})"},
      {"switchTab", R"({"tab":"code"})", R"({"kind":"switchTab","tab":"code"})"},
      {"switchTab", R"({"tab":"Code"})", "null"},
      {"switchTab", R"({"tab":" code"})", "null"},
      // run and clearCode take anything
      {"run", R"({"port":"/dev/ttyACM0"})", R"({"kind":"run"})"},
      {"run", R"("now")", R"({"kind":"run"})"},
      {"run", R"(null)", R"({"kind":"run"})"},
      {"clearCode", R"([1,2])", R"({"kind":"clearCode"})"},
      // names outside the catalogue
      {"deleteEverything", R"({})", "null"},
      {"LoadLesson", R"({"lesson":1})", "null"},
      {"", R"({})", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::jsonText(parsed(c.name, c.args.c_str())), c.action) << c.name << " " << c.args;
}

TEST(ParseToolCall, OnlyRunAndClearCodeWaitForTheChild) {
  int held = 0;
  for (const auto& tool : tutor::tutorTools()) {
    Json args = Json::parse(
        R"({"lesson":1,"source":"x","name":"n","age":9,"parts":[],"nets":[],"courseId":"c","tab":"code"})");
    if (tool.name == "markLessonDone") args["lesson"] = "traffic";  // a lesson by its id
    const auto action = tutor::parseToolCall({tool.name, args});
    ASSERT_TRUE(action) << tool.name;
    EXPECT_EQ(tutor::kindOf(*action), tool.name);
    const bool expected = tool.name == "run" || tool.name == "clearCode";
    EXPECT_EQ(tutor::needsConfirmation(*action), expected) << tool.name;
    held += expected;
  }
  EXPECT_EQ(held, 2);
}

// Arbitrary JSON arguments for every tool name: parsing never throws or crashes, and whatever it
// accepts keeps its guarantees.
TEST(ParseToolCall, SurvivesArbitraryArguments) {
  std::mt19937 random(20261215);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> texts{"", " ", "3", " 0x1A ", "1e999", "-0", "code", "circuit",
                                       "\u3000", "abc", "0b", "Infinity", ".5", "\xF0\x9F\x98\x80",
                                       "lesson", "name", "age", "parts", "nets", "tab", "source"};
  std::function<Json(int)> value = [&](int depth) -> Json {
    switch (pick(depth > 3 ? 5 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return static_cast<double>(random()) / (pick(3) + 1) - 1e9;
      case 3: return texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))];
      case 4: return pick(2) ? Json(std::int64_t(random()) * -1) : Json(1e308 * pick(3));
      case 5: {
        Json array = Json::array();
        for (int i = pick(4); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (int i = pick(5); i > 0; --i)
          object[texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))]] =
              value(depth + 1);
        return object;
      }
    }
  };
  std::vector<std::string> names;
  for (const auto& tool : tutor::tutorTools()) names.push_back(tool.name);
  names.push_back("unknown");
  for (int i = 0; i < 20000; ++i) {
    ToolCall call{names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))], value(0)};
    std::optional<tutor::TutorAction> action;
    ASSERT_NO_THROW(action = tutor::parseToolCall(call)) << call.args.dump();
    if (!action) continue;
    const Json json = tutor::actionJson(*action);
    EXPECT_EQ(json["kind"], call.name);
    for (const char* field : {"name", "courseId"}) {
      if (json.contains(field)) {
        EXPECT_EQ(base::jsTrim(json[field].get<std::string>()), json[field].get<std::string>());
      }
    }
    for (const char* field : {"lesson", "age"}) {
      if (json.contains(field)) {
        EXPECT_TRUE(json[field].is_number_integer() || std::isfinite(json[field].get<double>()));
      }
    }
  }
}
