#include "app/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

using namespace wirelet::app;
using Mode = CliRequest::Mode;

TEST(CommandLine, RecognisesEachFormAndRejectsTheRest) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    Mode mode;
    std::string value;
  } cases[] = {
      {{}, Mode::Window, ""},
      {{"--version"}, Mode::Version, ""},
      {{"--automation"}, Mode::Automation, ""},
      {{"--automation", "x"}, Mode::Error, "unknown argument '--automation'"},
      {{"--help"}, Mode::Help, ""},
      {{"--screenshot", "/tmp/a.png"}, Mode::Screenshot, "/tmp/a.png"},
      {{"invoke", "list_ports"}, Mode::Invoke, "list_ports"},
      {{"--screenshot"}, Mode::Error, "--screenshot needs exactly one FILE"},
      {{"invoke"}, Mode::Error, "invoke needs exactly one command name"},
      {{"invoke", "a", "b"}, Mode::Error, "invoke needs exactly one command name"},
      {{"--version", "x"}, Mode::Error, "unknown argument '--version'"},
      {{"--frobnicate"}, Mode::Error, "unknown argument '--frobnicate'"},
      {{"circuit", "validate"}, Mode::Circuit, "validate"},
      {{"circuit", "breadboard", "--board", "esp32"}, Mode::Circuit, "breadboard"},
      {{"lessons"}, Mode::Lessons, ""},
      {{"circuit"}, Mode::Error, "circuit needs one of validate, schematic, breadboard"},
      {{"circuit", "draw"}, Mode::Error, "circuit needs one of validate, schematic, breadboard"},
      {{"circuit", "schematic", "--board"},
       Mode::Error,
       "unexpected argument '--board' after circuit"},
      {{"lessons", "--board", "ESP32"}, Mode::Error, "unknown board 'ESP32' (boards: mega, esp32)"},
      {{"lessons", "--boards", "esp32"},
       Mode::Error,
       "unexpected argument '--boards' after lessons"},
  };
  for (const auto& c : cases) {
    const CliRequest r = parseCommandLine(c.args);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(CommandLine, InvokePrintsResultsRejectionsAndBadInput) {
  const struct {
    std::string command, input;
    int code;
    std::string out, err;
  } cases[] = {
      {"list_ports", "", 0, "[]\n", ""},
      {"list_ports", "{}", 0, "[]\n", ""},
      {"run_sketch", R"({"fqbn":"x"})", 1, "",
       "invalid args `code` for command `run_sketch`: missing required key code\n"},
      {"nope", "{}", 1, "", "unknown command `nope`\n"},
      {"list_ports", "{not json", 2, "",
       "wirelet: the arguments on standard input are not valid JSON\n"},
      {"dialog.save", R"({"suggestedName":"a.ino"})", 1, "",
       "there is no window to show the save dialog in\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(runInvoke(c.command, in, out, err), c.code) << c.command;
    EXPECT_EQ(out.str(), c.out) << c.command;
    EXPECT_EQ(err.str(), c.err) << c.command;
  }
}

TEST(CommandLine, BoardOptionDefaultsToTheMega) {
  EXPECT_EQ(parseCommandLine({"lessons"}).board, "mega");
  EXPECT_EQ(parseCommandLine({"lessons", "--board", "esp32"}).board, "esp32");
  EXPECT_EQ(parseCommandLine({"circuit", "schematic", "--board", "esp32"}).board, "esp32");
  const auto plan = parseCommandLine({"circuit", "breadboard", "--plan", "--lang", "zh", "--board", "esp32"});
  EXPECT_EQ(plan.value, "plan");
  EXPECT_EQ(plan.lang, "zh");
  EXPECT_EQ(plan.board, "esp32");
  for (const auto& bad : std::vector<std::vector<std::string>>{{"circuit", "schematic", "--lang", "fr"},
                                                               {"circuit", "schematic", "--lang"},
                                                               {"lessons", "--lang", "zh"},
                                                               {"circuit", "validate", "--plan"}})
    EXPECT_EQ(parseCommandLine(bad).mode, CliRequest::Mode::Error) << bad.back();
}

TEST(CommandLine, SimulateTakesSecondsAndAnalogInputs) {
  const auto plain = parseCommandLine({"simulate"});
  EXPECT_EQ(plain.mode, CliRequest::Mode::Simulate);
  EXPECT_EQ(plain.seconds, 5);
  const auto full = parseCommandLine(
      {"simulate", "--board", "mega", "--seconds", "2.5", "--analog", "A0=512", "--analog", "55=7"});
  EXPECT_EQ(full.mode, CliRequest::Mode::Simulate);
  EXPECT_EQ(full.seconds, 2.5);
  EXPECT_EQ(full.analog, (std::map<int, int>{{54, 512}, {55, 7}}));
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"simulate", "--board", "esp32"}, {"simulate", "--seconds", "0"},
           {"simulate", "--seconds", "x"}, {"simulate", "--seconds"},
           {"simulate", "--analog", "A16=1"}, {"simulate", "--analog", "A0=1024"},
           {"simulate", "--analog", "13=5"}, {"simulate", "--analog", "A0"}, {"simulate", "--fast", "1"}})
    EXPECT_EQ(parseCommandLine(bad).mode, CliRequest::Mode::Error) << bad[1] << " " << bad.back();
}

TEST(CommandLine, CircuitChecksAndDrawsFromStandardInput) {
  const std::string fade =
      R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor","value":"220Ω"},)"
      R"({"id":"led1","kind":"led"}],"nets":[{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},)"
      R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]}]})";
  const struct {
    std::string what, board, input;
    int code;
    std::string outStart, err;
  } cases[] = {
      {"validate", "mega", fade, 0, "{\"ok\":true,\"warnings\":[]}\n", ""},
      {"validate", "mega", R"({"schemaVersion":"1"})", 1,
       "{\"ok\":false,\"errors\":[\"bad schemaVersion\"],\"warnings\":[]}\n", ""},
      {"validate", "mega", "{oops", 2, "",
       "wirelet: the circuit on standard input is not valid JSON\n"},
      {"validate", "mega", "", 2, "", "wirelet: the circuit on standard input is not valid JSON\n"},
      {"schematic", "esp32", fade, 0, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=", ""},
      {"breadboard", "mega", fade, 0,
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 616 396\"", ""},
      {"plan", "mega", fade, 0, R"({"parts":[{"id":"r1","legs":{"a":"1e","b":"4e"}},)", ""},
      {"plan", "mega", R"({"schemaVersion":1,"parts":[{"kind":"led"}],"nets":[]})", 1, "",
       "wirelet: the circuit cannot be drawn: a part is missing id\n"},
      {"schematic", "mega", R"({"schemaVersion":1,"parts":[{"kind":"led"}],"nets":[]})", 1, "",
       "wirelet: the circuit cannot be drawn: a part is missing id\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(runCircuit(c.what, c.board, "en", in, out, err), c.code) << c.what << " " << c.input;
    EXPECT_TRUE(out.str().starts_with(c.outStart)) << out.str();
    EXPECT_EQ(err.str(), c.err);
  }
  std::istringstream in(fade);
  std::ostringstream out, err;
  runCircuit("schematic", "esp32", "zh", in, out, err);
  EXPECT_NE(out.str().find(">GPIO 18</text>"), std::string::npos);
  EXPECT_NE(out.str().find(">电阻 220Ω</text>"), std::string::npos);
  EXPECT_TRUE(out.str().ends_with("</svg>\n"));
}

TEST(CommandLine, LessonsPrintsTheBoardsLessonsAsJson) {
  std::ostringstream out;
  EXPECT_EQ(runLessons("esp32", out), 0);
  const auto lessons = nlohmann::ordered_json::parse(out.str());
  ASSERT_EQ(lessons.size(), 4u);
  EXPECT_EQ(lessons[3]["id"], "nightlight");
  EXPECT_EQ(lessons[3]["parts"]["zh"],
            "需要:面包板 · 光敏电阻 · 10kΩ 电阻 · LED · 220Ω 电阻 · 杜邦线(分压接 3V3)");
  EXPECT_NE(lessons[1]["code"]["en"].get<std::string>().find("const int buttonPin = 4;"),
            std::string::npos);
}
