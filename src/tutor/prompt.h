#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/lang.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::tutor {

using base::Lang;

// Something the tutor may open with loadCourse: a lesson (id, title) or a saved course (id, name).
struct LoadableEntry {
  std::string id;
  std::string title;
};

// The child as the tutor is told about them: name and age as the profile holds them.
struct PromptChild {
  std::string name;
  std::string age;
};

// What one pin of the virtual board did lately.
struct VirtualPinReport {
  std::string name;         // as written in sketches: "13", "A0"
  bool inCircuit = false;   // the circuit is wired to it
  bool driving = false;     // the sketch drives it as an output
  int level = 0;            // now, while driving without PWM
  std::optional<int> duty;  // PWM duty 0–255 while its timer drives it
  int changes = 0;          // level changes within the report's window
};

// What the virtual board did over the last seconds of simulated time.
struct VirtualBoardReport {
  double seconds = 0;
  std::vector<VirtualPinReport> pins;  // the circuit's pins and every pin the sketch drives
  std::vector<std::string> lines;      // its last serial lines, oldest first
  // What the child has set and what the parts show, a line each: "temp1 at 25 °C",
  // "us1 at 100 cm", "sw1 flipped to b", "s1 at 90°", "lcd1 shows \"Hello\" / \"42\"".
  std::vector<std::string> parts;
};

// The open lesson's goal: its id, the goal in words, whether the child has reached it, and a
// sketch that does (for hints).
struct PromptGoal {
  std::string id;
  std::string text;
  bool met = false;
  std::string solution;
};

// The workspace as a turn sees it when it starts.
struct TurnContext {
  Lang lang = Lang::en;
  const curriculum::Board* board = nullptr;  // never null when built by the workspace
  std::optional<PromptChild> child;
  std::optional<std::string> courseName;  // the open course; none on a lesson
  std::string lessonTitle;                // the current lesson's title in `lang`
  std::optional<PromptGoal> goal;         // the lesson's, when no course is open
  std::vector<LoadableEntry> lessons;     // the board's lessons, in order
  std::vector<LoadableEntry> savedCourses;  // every saved course, stored order
  std::string_view code;                    // the editor text, edits included
  const curriculum::Circuit* circuit = nullptr;  // none: an empty parts/nets pair is sent
  // The last lines the board sent on the serial monitor, oldest first; none: nothing is said.
  std::vector<std::string> boardOutput;
  // The numbers the board printed, a line per series (the plotter's); none: nothing is said.
  std::vector<std::string> plotSummary;
  // What the virtual board did, while it runs; a board without one is told so.
  std::optional<VirtualBoardReport> virtualBoard;
};

// How many of the board's last lines a turn is shown.
inline constexpr std::size_t kBoardOutputLines = 20;

// The system prompt of one turn, in the context's language. Reads nothing else, keeps nothing.
std::string buildSystemPrompt(const TurnContext& context);

// What a silent repair turn tells the model after its circuit failed validation; `errors` are
// the validator's texts joined with "; ".
std::string circuitFeedbackRequest(Lang lang, std::string_view errors);

// What the model is asked after the child opened a lesson or course from the load dialog.
std::string greetingRequest(Lang lang, std::string_view title);

}  // namespace wirelet::tutor
