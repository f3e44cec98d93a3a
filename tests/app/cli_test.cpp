/*
 * Checks the command line at two levels. parseCommandLine turns the words into either a callable
 * that does the work or an error text, and runLine calls that callable with string streams in
 * place of the terminal. The other tests call the argument readers and the run functions directly,
 * passing their own streams, so input, output, errors and exit code can be compared without
 * starting a process. Across these tests code 0 means success, 1 a request that was understood but
 * rejected, and 2 a line or input that could not be read.
 */
#include "app/cli.h"
#include "app/circuit_cli.h"
#include "app/invoke_cli.h"
#include "app/simulate_cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

using namespace wirelet::app;

// Runs what a command line asks for with nothing on standard input.
std::pair<int, std::string> runLine(const std::vector<std::string>& args) {
  // Parsing does none of the work: a line that does not parse comes back as code 2 with the
  // parser's message, and nothing is run.
  const auto run = parseCommandLine(args);
  if (!run) return {2, run.error()};
  std::istringstream in;
  std::ostringstream out, err;
  const int code = (*run)({in, out, err});
  // Output text comes first and error text second, whatever order they were written in, so a
  // caller that cares which stream was used has to call the run function itself.
  return {code, out.str() + err.str()};
}

TEST(CommandLine, RecognisesEachFormAndRejectsTheRest) {
  using Args = std::vector<std::string>;
  // Each row is a whole command line without the program name. The error is compared in full, so
  // changing a message, the list of boards or the list of baud rates means changing its row here.
  const struct {
    Args args;
    std::string error;  // "" when the line is accepted
  } cases[] = {
      {{}, ""},
      {{"--version"}, ""},
      {{"--automation"}, ""},
      {{"--automation", "x"}, "unknown argument '--automation'"},
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"--help", "circuit"}, ""},
      {{"--help", "nope"}, "unknown argument '--help'"},
      {{"--screenshot", "/tmp/a.png"}, ""},
      {{"invoke", "list_ports"}, ""},
      {{"--screenshot"}, "--screenshot needs exactly one FILE"},
      {{"invoke"}, "invoke needs exactly one command name"},
      {{"invoke", "a", "b"}, "invoke needs exactly one command name"},
      {{"--version", "x"}, "unknown argument '--version'"},
      {{"--frobnicate"}, "unknown argument '--frobnicate'"},
      {{""}, "unknown argument ''"},
      {{"circuit", "validate"}, ""},
      {{"circuit", "breadboard", "--board", "esp32"}, ""},
      {{"lessons"}, ""},
      {{"board", "pins"}, ""},
      {{"board", "pins", "--board", "esp32", "--lines"}, ""},
      {{"board"}, "board needs pins"},
      {{"board", "pins", "--board", "uno"}, ""},
      {{"board", "pins", "--board", "nano"}, "unknown board 'nano' (boards: mega, esp32, uno)"},
      {{"circuit"}, "circuit needs one of validate, schematic, breadboard"},
      {{"circuit", "draw"}, "circuit needs one of validate, schematic, breadboard"},
      {{"circuit", "schematic", "--board"}, "unexpected argument '--board' after circuit"},
      {{"lessons", "--board", "ESP32"}, "unknown board 'ESP32' (boards: mega, esp32, uno)"},
      {{"lessons", "--boards", "esp32"}, "unexpected argument '--boards' after lessons"},
      {{"update", "check"}, ""},
      {{"update", "now"}, "update needs check or install"},
      {{"ai", "check"}, ""},
      {{"ai"}, "ai needs check"},
      {{"monitor", "/dev/ttyACM0", "--baud", "115200"}, ""},
      {{"monitor", "--baud", "9600"}, "monitor needs a PORT, and may take --baud N"},
      {{"monitor", "/dev/ttyACM0", "--baud", "7"},
       "monitor takes --baud with one of 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"},
  };
  for (const auto& c : cases) {
    // Accepted lines are parsed but never called, so the rows that would open a window, check for
    // an update or read a serial port have no effect on the machine running the test.
    const auto run = parseCommandLine(c.args);
    // The empty command line is one of the rows, so args[0] may only be read for the failure label
    // after checking that there is one.
    EXPECT_EQ(run ? "" : run.error(), c.error) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(CommandLine, HelpIsMadeFromTheCommandTable) {
  const auto [code, usage] = runLine({"--help"});
  EXPECT_EQ(code, 0);
  // Both lines are matched as one piece, which also fixes the column where the descriptions start.
  EXPECT_TRUE(usage.starts_with("usage: wirelet                      open the window\n"
                                "       wirelet --version            print the version\n"))
      << usage;
  // Every command is listed; a long synopsis puts its help on the next line, under the others.
  for (const CliCommand& command : cliCommands())
    EXPECT_NE(usage.find("wirelet " + std::string(command.name)), std::string::npos) << command.name;
  // This synopsis is longer than the column for descriptions, so its help follows after two
  // spaces, and the continuation line is indented back to that column.
  EXPECT_NE(usage.find("       wirelet monitor PORT [--baud N]  print what the board on PORT sends "
                       "(default 9600 baud);\n                                    lines typed"),
            std::string::npos)
      << usage;
  EXPECT_TRUE(usage.ends_with("Boards: mega (default), esp32, uno.\n")) << usage;
  // One command's help: every form of it, and nothing else.
  const auto [circuitCode, circuit] = runLine({"circuit", "--help"});
  EXPECT_EQ(circuitCode, 0);
  // Both spellings, the command followed by --help and --help followed by the command, must print
  // the same text.
  EXPECT_EQ(circuit, runLine({"--help", "circuit"}).second);
  EXPECT_TRUE(circuit.starts_with("usage: wirelet circuit validate|schematic|breadboard")) << circuit;
  EXPECT_NE(circuit.find("       wirelet circuit breadboard --plan"), std::string::npos) << circuit;
  // The name of another command stands for all that must be left out when help is asked for one
  // command.
  EXPECT_EQ(circuit.find("lessons"), std::string::npos) << circuit;
  // Only the closing newline is fixed, so a new version number does not touch this test.
  EXPECT_EQ(runLine({"--version"}).second.back(), '\n');
}

TEST(CommandLine, InvokePrintsResultsRejectionsAndBadInput) {
  // Empty input counts as no arguments, just like {}. A command that rejects its arguments or is
  // unknown gives code 1, while input that is not JSON gives code 2, and in these failures the
  // message goes to err and out stays empty.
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
    // The call has to come before the two checks below, which read what it wrote to the streams.
    EXPECT_EQ(runInvoke(c.command, in, out, err), c.code) << c.command;
    EXPECT_EQ(out.str(), c.out) << c.command;
    EXPECT_EQ(err.str(), c.err) << c.command;
  }
}

TEST(CommandLine, BoardOptionDefaultsToTheMega) {
  using Words = std::vector<std::string>;
  // The readers take only the words after the command name, so no words at all means that every
  // option keeps its default.
  EXPECT_EQ(readLessonsArgs(Words{}), "mega");
  EXPECT_EQ(readLessonsArgs(Words{"--board", "esp32"}), "esp32");
  EXPECT_EQ(readCircuitArgs(Words{"schematic", "--board", "esp32"})->board, "esp32");
  // With --plan the breadboard request changes its use from "breadboard" to "plan", and the flags
  // after it are still read.
  const auto plan = readCircuitArgs(Words{"breadboard", "--plan", "--lang", "zh", "--board", "esp32"});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->use, "plan");
  EXPECT_EQ(plan->lang, "zh");
  EXPECT_EQ(plan->board, "esp32");
  // These go through parseCommandLine, so the command name comes first. They cover a language that
  // is not offered, a flag with its value missing, and flags that belong to another command or
  // another use of circuit.
  for (const auto& bad : std::vector<Words>{{"circuit", "schematic", "--lang", "fr"},
                                            {"circuit", "schematic", "--lang"},
                                            {"lessons", "--lang", "zh"},
                                            {"circuit", "validate", "--plan"}})
    EXPECT_FALSE(parseCommandLine(bad).has_value()) << bad.back();
}

TEST(CommandLine, SimulateTakesSecondsAndAnalogInputs) {
  using Words = std::vector<std::string>;
  const auto plain = readSimulateArgs(Words{});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->seconds, 5);
  // Analog inputs are stored by pin number. On the Mega A0 is pin 54, so "A0=512" becomes {54,
  // 512}, while "55=7" already names a number and is kept as it is.
  const auto full = readSimulateArgs(
      Words{"--board", "mega", "--seconds", "2.5", "--analog", "A0=512", "--analog", "55=7"});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->seconds, 2.5);
  EXPECT_EQ(full->analog, (std::map<int, int>{{54, 512}, {55, 7}}));
  // The Uno numbers A0 as 14, whichever comes first.
  const auto uno = readSimulateArgs(Words{"--analog", "A1=9", "--board", "uno", "--analog", "19=3"});
  ASSERT_TRUE(uno.has_value()) << uno.error();
  EXPECT_EQ(uno->board, "uno");
  // A1 becomes 14 + 1 = 15 although --board uno comes after it, so names can be turned into
  // numbers only once the board is known.
  EXPECT_EQ(uno->analog, (std::map<int, int>{{15, 9}, {19, 3}}));
  // A hold is split at "=" and "-" into part, start and end: "btn1=100-250.5" gives btn1, 100 and
  // 250.5. Repeating --hold for the same part adds another entry instead of replacing the first.
  const auto wired = readSimulateArgs(Words{"--circuit", "c.json", "--hold", "btn1=100-250.5",
                                            "--hold", "btn1=900-1000", "--set", "knob=0.25"});
  ASSERT_TRUE(wired.has_value()) << wired.error();
  EXPECT_EQ(wired->circuitFile, "c.json");
  ASSERT_EQ(wired->holds.size(), 2u);
  EXPECT_EQ(wired->holds[0].part, "btn1");
  EXPECT_EQ(wired->holds[0].from, 100);
  EXPECT_EQ(wired->holds[0].to, 250.5);
  // The value of --set stays text: "0.25" is not turned into a number here.
  EXPECT_EQ(wired->sets, (std::map<std::string, std::string>{{"knob", "0.25"}}));
  // The text may hold "@": the last one starts the time.
  const auto typed = readSimulateArgs(Words{"--serial-in", "hi@there@1500", "--serial-in", "@0"});
  ASSERT_TRUE(typed.has_value()) << typed.error();
  // Every entry gets a newline at its end, so "@0" with no text before it sends a bare line at
  // time 0. Entries stay in the order given and are not sorted by time, which is why 1500 comes
  // before 0.
  EXPECT_EQ(typed->serialIn, (std::vector<std::pair<double, std::string>>{{1500, "hi@there\n"},
                                                                           {0, "\n"}}));
  // Times must be plain decimals: a sign, an exponent, inf and nan are all refused, even 1e3,
  // which would be an ordinary number. A hold must not end before it starts, and the names and
  // values around "=" must not be empty.
  for (const auto& bad : std::vector<Words>{
           {"simulate", "--serial-in", "hi"}, {"simulate", "--serial-in", "hi@"},
           {"simulate", "--serial-in", "hi@-5"}, {"simulate", "--serial-in", "hi@x"},
           {"simulate", "--hold", "btn1=200-100"}, {"simulate", "--hold", "btn1=100"},
           {"simulate", "--hold", "=1-2"}, {"simulate", "--set", "knob="},
           {"simulate", "--set", "knob"}, {"simulate", "--set", "=0.5"},
           {"simulate", "--serial-in", "x@inf"}, {"simulate", "--serial-in", "x@1e3"},
           {"simulate", "--hold", "btn1=0-1e308"}, {"simulate", "--hold", "btn1=0-nan"}})
    EXPECT_FALSE(parseCommandLine(bad).has_value()) << bad[1] << " " << bad.back();
  // Analog readings stop at 1023, so 1024 is refused, and a pin must be an analog input of the
  // chosen board: 13 is not one on the Mega, and A6 and 20 lie past the Uno's A5, which is pin 19.
  // The esp32 is a known board elsewhere but cannot be simulated.
  for (const auto& bad : std::vector<Words>{
           {"simulate", "--board", "esp32"}, {"simulate", "--seconds", "0"},
           {"simulate", "--seconds", "x"}, {"simulate", "--seconds"},
           {"simulate", "--analog", "A16=1"}, {"simulate", "--analog", "A0=1024"},
           {"simulate", "--analog", "13=5"}, {"simulate", "--analog", "A0"}, {"simulate", "--fast", "1"},
           {"simulate", "--board", "uno", "--analog", "A6=1"}, {"simulate", "--analog", "20=1", "--board", "uno"},
           {"simulate", "--board", "nano"},
           {"simulate", "--seconds", "0x10"}, {"simulate", "--seconds", "1e1"}, {"simulate", "--seconds", "inf"}})
    EXPECT_FALSE(parseCommandLine(bad).has_value()) << bad[1] << " " << bad.back();
  // A flag it does not know is named as such, with or without a value after it.
  for (const Words& unknown : {Words{"--frobnicate"}, Words{"--frobnicate", "1"}}) {
    // Both rounds expect the same text, so an unknown flag has to be noticed before its missing
    // value is.
    const auto read = readSimulateArgs(unknown);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "unexpected argument '--frobnicate' after simulate");
  }
}

TEST(CommandLine, CircuitChecksAndDrawsFromStandardInput) {
  // The first net names its pin by role, "PWM", and not by number, so the same circuit can be
  // drawn for different boards.
  const std::string fade =
      R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor","value":"220Ω"},)"
      R"({"id":"led1","kind":"led"}],"nets":[{"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},)"
      R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]}]})";
  // Here validate prints its verdict as JSON on out even when the circuit is wrong and the code is
  // 1, while a drawing that fails puts its reason on err. Empty input is no valid JSON either and
  // gives code 2.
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
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 752 474\"", ""},
      {"plan", "mega", fade, 0, R"({"columns":30,"parts":[{"id":"r1","legs":{"a":"1e","b":"4e"}},)", ""},
      {"plan", "mega", R"({"schemaVersion":1,"parts":[{"kind":"led"}],"nets":[]})", 1, "",
       "wirelet: the circuit cannot be drawn: a part is missing id\n"},
      {"schematic", "mega", R"({"schemaVersion":1,"parts":[{"kind":"led"}],"nets":[]})", 1, "",
       "wirelet: the circuit cannot be drawn: a part is missing id\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(runCircuit({c.what, c.board, "en"}, in, out, err), c.code) << c.what << " " << c.input;
    // Only the start is compared, because the drawings are long. An empty outStart matches any
    // output, so those rows rest on the code and the err text.
    EXPECT_TRUE(out.str().starts_with(c.outStart)) << out.str();
    EXPECT_EQ(err.str(), c.err);
  }
  std::istringstream in(fade);
  std::ostringstream out, err;
  runCircuit({"schematic", "esp32", "zh"}, in, out, err);
  // For the esp32 the role "PWM" is resolved to a real pin, GPIO 18, and that is what the label
  // shows.
  EXPECT_NE(out.str().find(">GPIO 18</text>"), std::string::npos);
  // With "zh" the kind of part is translated, while its value, 220Ω, is printed as the circuit
  // gives it.
  EXPECT_NE(out.str().find(">电阻 220Ω</text>"), std::string::npos);
  EXPECT_TRUE(out.str().ends_with("</svg>\n"));
}

// The pinout as the issue's example shows it, and a pin check when validate names a board.
TEST(CommandLine, BoardPinsAndValidatingAgainstABoard) {
  std::ostringstream out;
  EXPECT_EQ(runBoardPins({"mega", true}, out), 0);
  // The newlines at both ends of the expected text show that the pin stands on a line of its own
  // as one complete object.
  EXPECT_NE(out.str().find("\n{\"pin\":\"D9\",\"sketch\":\"9\",\"label\":\"9 ~\",\"can\":[\"in\",\"out\",\"pwm\"]}\n"),
            std::string::npos)
      << out.str();
  std::ostringstream array;
  // With false as the second field the pins come as a single JSON array, so the whole output can
  // be parsed at once.
  runBoardPins({"esp32", false}, array);
  const auto pins = nlohmann::json::parse(array.str());
  EXPECT_EQ(pins.size(), 29u);  // 26 GPIOs, 3V3, 5V, GND
  const std::string light =
      R"({"schemaVersion":1,"parts":[{"id":"r1","kind":"resistor","value":"220Ω"},{"id":"led1","kind":"led"}],)"
      R"("nets":[{"endpoints":[{"pin":"D10"},{"part":"r1","terminal":"a"}]},)"
      R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
      R"({"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})";
  // One circuit gives different verdicts: it passes when the mega is named and fails when the
  // esp32 is. The last row leaves given false, as when no board was named. Writing std::tuple
  // turns the names into pointers, so names of different length still give one element type for
  // the list.
  for (const auto& [board, given, code] : {std::tuple{"mega", true, 0}, std::tuple{"esp32", true, 1},
                                          std::tuple{"mega", false, 0}}) {
    std::istringstream in(light);
    std::ostringstream result, err;
    EXPECT_EQ(runCircuit({"validate", board, "en", given}, in, result, err), code) << board << result.str();
  }
}

TEST(CommandLine, LessonsPrintsTheBoardsLessonsAsJson) {
  std::ostringstream out;
  EXPECT_EQ(runLessons("esp32", out), 0);
  const auto lessons = nlohmann::ordered_json::parse(out.str());
  // This must stop the test when it fails, since the lines below index into the array.
  ASSERT_EQ(lessons.size(), 10u);
  EXPECT_EQ(lessons[3]["id"], "nightlight");
  // The note in brackets, that the divider goes to 3V3, belongs to this board's wiring, so the
  // text must be chosen by board as well as by language.
  EXPECT_EQ(lessons[3]["parts"]["zh"],
            "需要：面包板 · 光敏电阻 · 10kΩ 电阻 · 220Ω 电阻 · LED · 杜邦线（分压接 3V3）");
  // The value is taken out as a string first, because find on a JSON value looks up keys and not
  // text.
  EXPECT_NE(lessons[1]["code"]["en"].get<std::string>().find("const int buttonPin = 4;"),
            std::string::npos);
}
