#pragma once

// `wirelet lessons check ID`: a sketch judged against a lesson's goal on the virtual board.

#include <expected>
#include <iosfwd>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "curriculum/boards.h"
#include "curriculum/lesson_goal.h"
#include "curriculum/lessons.h"
#include "host/run_sketch.h"

namespace wirelet::app {

using Json = nlohmann::ordered_json;

struct LessonCheckArgs {
  std::string id;
  std::string board = curriculum::boards().front().id;
};
// The words after `lessons check`: the lesson's id and an optional --board ID.
std::expected<LessonCheckArgs, std::string> readLessonCheckArgs(std::span<const std::string> args);

// Runs `code` on the virtual board with the lesson's circuit and its check's inputs for the
// check's time, and judges what the parts did; the build's (or the circuit's) complaint when it
// cannot run.
std::expected<curriculum::GoalVerdict, std::string> checkLesson(
    const curriculum::Lesson& lesson, const std::string& code,
    const host::ToolchainSetup& setup = {},
    const curriculum::Board& board = curriculum::boards().front());

// The same for a sketch already built for the virtual board of the board `boardId` (`elf`),
// with a lesson's circuit record and check.
std::expected<curriculum::GoalVerdict, std::string> checkBuiltSketch(const std::string& elf,
                                                                     const std::string& boardId,
                                                                     const Json& circuit,
                                                                     const Json& check);

// Judges the sketch on `in` and prints {"met": true|false, "why": "…"}: exit 0 when met, 1 when
// not; a lesson or board that cannot be checked, or a sketch that does not build, exit 2 with
// the reason on `err`.
int runLessonCheck(const LessonCheckArgs& args, std::istream& in, std::ostream& out,
                   std::ostream& err, const host::ToolchainSetup& setup = {});

}  // namespace wirelet::app
