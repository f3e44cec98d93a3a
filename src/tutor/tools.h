#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "curriculum/boards.h"
#include "ports/ports.h"

namespace wirelet::tutor {

using Json = nlohmann::ordered_json;
using ports::ToolCall;
using ports::ToolDefinition;

// The tools every tutor turn offers the model, always in this order.
std::span<const ToolDefinition> tutorTools();
// The same for `board`: the circuit tool's pins are the roles and the board's own pins.
std::span<const ToolDefinition> tutorTools(const curriculum::Board& board);

// A definition as it is sent: {"name", "description", "parameters"}.
Json toolJson(const ToolDefinition& tool);

// What an accepted tool call asks the workspace to do. Whole numbers are kept as doubles already
// truncated toward zero, so values beyond the integer range survive as the model sent them.
struct LoadLesson {
  double lesson;  // 1-based, not range-checked
};
struct SetCode {
  std::string source;  // as sent, never blank
};
struct SetChildInfo {
  std::string name;  // trimmed, non-empty
  double age;
};
struct UpdateCircuit {
  Json circuit;  // {"schemaVersion": 1, "parts": [...], "nets": [...]}, contents unchecked
};
struct SaveCourse {
  std::string name;  // trimmed, non-empty
};
struct LoadCourse {
  std::string courseId;  // trimmed, non-empty
};
struct SwitchTab {
  std::string tab;  // "circuit" or "code"
};
struct Run {};
struct ClearCode {};
struct MarkLessonDone {
  std::string lessonId;  // trimmed, non-empty
};

using TutorAction = std::variant<LoadLesson, SetCode, SetChildInfo, UpdateCircuit, SaveCourse,
                                 LoadCourse, SwitchTab, Run, ClearCode, MarkLessonDone>;

// The action's kind: the name of the tool it came from.
std::string_view kindOf(const TutorAction& action);

// {"kind": …, then the action's fields}; whole numbers written as integers.
Json actionJson(const TutorAction& action);

// The action a tool call asks for, or none when the call is unusable. Pure; never throws.
std::optional<TutorAction> parseToolCall(const ToolCall& call);

// Whether the child must agree before the action runs: exactly `run` and `clearCode`.
bool needsConfirmation(const TutorAction& action);

}  // namespace wirelet::tutor
