#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace wirelet::app {

// What the command line asks for.
struct CliRequest {
  enum class Mode {
    Window,
    Automation,
    Version,
    Help,
    Invoke,
    Screenshot,
    Circuit,
    Lessons,
    Update,
    AiCheck,
    Monitor,
    Simulate,
    Error
  };
  Mode mode = Mode::Window;
  // The command for Invoke, the PNG path for Screenshot, validate|schematic|breadboard for
  // Circuit (plan for breadboard --plan), check|install for Update, the message for Error.
  std::string value;
  std::string board = "mega";  // --board, for Circuit and Lessons
  std::string lang = "en";     // --lang, for Circuit
  unsigned baud = 9600;        // --baud, for Monitor (whose port is `value`)
  double seconds = 5;          // --seconds, for Simulate
  std::map<int, int> analog = {};  // --analog PIN=VALUE, for Simulate
};

CliRequest parseCommandLine(const std::vector<std::string>& args);

// Sends "Say hello in five words." through the AI gateway the app uses, with the stored settings,
// and prints the reply to `out` as it streams. Exit 0; on failure the message on `err`, exit 1.
int runAiCheck(std::ostream& out, std::ostream& err);

// Runs one bridge command with JSON arguments from `in`; prints the result to `out`, or the
// rejection to `err` and returns 1. Bad input: one line on `err`, exit code 2.
int runInvoke(const std::string& command, std::istream& in, std::ostream& out, std::ostream& err);

// Reads a circuit record from `in` and prints its validation (`what` "validate") or its drawing
// ("schematic", "breadboard") for the board. Exit 0, or 1 when the circuit is not valid; bad
// JSON: one line on `err`, exit code 2.
int runCircuit(const std::string& what, const std::string& board, const std::string& lang,
               std::istream& in,
               std::ostream& out, std::ostream& err);

// Prints the board's lessons as a JSON array.
int runLessons(const std::string& board, std::ostream& out);

// `what` "check": prints the offered version or that there is none (exit 0), or the failure
// (exit 1). "install": checks, downloads, verifies and installs the new executable in place of
// this one without restarting; exit 0 only when it is in place.
int runUpdate(const std::string& what, std::ostream& out, std::ostream& err);

// The process entry: parses the command line and runs what it asks for.
int runApp(int argc, char** argv);

}  // namespace wirelet::app
