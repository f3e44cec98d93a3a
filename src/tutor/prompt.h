#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/lang.h"
#include "curriculum/boards.h"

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

// The workspace as a turn sees it when it starts.
struct TurnContext {
  Lang lang = Lang::en;
  const curriculum::Board* board = nullptr;  // never null when built by the workspace
  std::optional<PromptChild> child;
  std::optional<std::string> courseName;  // the open course; none on a lesson
  std::string lessonTitle;                // the current lesson's title in `lang`
  std::vector<LoadableEntry> lessons;     // the board's lessons, in order
  std::vector<LoadableEntry> savedCourses;  // every saved course, stored order
  std::string_view code;                    // the editor text, edits included
  const nlohmann::ordered_json* circuit = nullptr;  // none: an empty parts/nets pair is sent
  // The last lines the board sent on the serial monitor, oldest first; none: nothing is said.
  std::vector<std::string> boardOutput;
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
