/*
 * Judges a sketch against a lesson's goal from the command line. The arguments give a lesson and a
 * board, the sketch is read from the input stream, built for simulation and run through
 * device::judgeGoal. Exit codes keep two outcomes apart: 0 and 1 are verdicts, 2 means that no
 * verdict was reached.
 */
#include "app/lessons_cli.h"

#include <istream>
#include <iterator>
#include <ostream>

#include "device/circuit_run.h"
#include "base/js_text.h"

namespace wirelet::app {

std::expected<LessonCheckArgs, std::string> readLessonCheckArgs(std::span<const std::string> args) {
  LessonCheckArgs read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--board") {
      if (i + 1 >= args.size()) return std::unexpected("--board needs a board id");
      // Steps over the board id, so the loop does not take it for the lesson id.
      read.board = args[++i];
    } else if (read.id.empty() && !args[i].starts_with("--")) {
      read.id = args[i];
    } else {
      // A second plain word also lands here: in "blink fade", id already holds "blink", so "fade"
      // is reported.
      return std::unexpected("unknown argument for lessons check: " + args[i]);
    }
  }
  if (read.id.empty()) return std::unexpected("lessons check needs a lesson id");
  return read;
}

std::expected<curriculum::GoalVerdict, std::string> checkLesson(const curriculum::Lesson& lesson,
                                                                const std::string& code,
                                                                const host::ToolchainSetup& setup,
                                                                const curriculum::Board& board) {
  if (lesson.check.is_null()) return std::unexpected("the lesson " + lesson.id + " has no check");
  // Checked before the build, so an unsupported board does not cost a compile.
  if (!curriculum::hasVirtualBoard(board))
    return std::unexpected("the " + board.name + " has no virtual board to check a lesson on");
  const auto built = host::compile_for_simulation(code, board.fqbn, setup);
  if (!built) return std::unexpected(built.error());
  // The lesson's circuitModel is dereferenced unchecked, so a lesson with a check must have one.
  return device::judgeGoal(built->elf, board, *lesson.circuitModel, lesson.check);
}

std::expected<curriculum::GoalVerdict, std::string> checkBuiltSketch(const std::string& elf,
                                                                     const std::string& boardId,
                                                                     const Json& circuit,
                                                                     const Json& check) {
  const curriculum::Board* board = curriculum::findBoard(boardId);
  if (board == nullptr) return std::unexpected("unknown board: " + boardId);
  // Here the circuit arrives as raw JSON and has to be read and validated first, while a Lesson
  // brings its model along.
  const auto read = curriculum::Circuit::read(circuit);
  if (!read)
    return std::unexpected("the circuit is not valid: " + curriculum::joinedErrors(read.error()));
  return device::judgeGoal(elf, *board, *read, check);
}

int runLessonCheck(const LessonCheckArgs& args, std::istream& in, std::ostream& out,
                   std::ostream& err, const host::ToolchainSetup& setup) {
  const curriculum::Board* board = curriculum::findBoard(args.board);
  if (board == nullptr) {
    err << "wirelet: unknown board: " << args.board << '\n';
    return 2;
  }
  if (!curriculum::hasVirtualBoard(*board)) {
    err << "wirelet: the " << board->name << " has no virtual board to check a lesson on\n";
    return 2;
  }
  const auto lessons = curriculum::lessonsForBoard(*board);
  std::string ids;
  for (const curriculum::Lesson& lesson : lessons) {
    if (lesson.id != args.id) {
      // Collects the ids passed over; the list is complete only when no lesson matched, which is
      // when it is printed.
      ids += (ids.empty() ? "" : ", ") + lesson.id;
      continue;
    }
    // The sketch is read only once the lesson is found, so a wrong id fails without waiting for
    // input.
    const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto verdict = checkLesson(lesson, code, setup, *board);
    if (!verdict) {
      err << verdict.error();
      // An error text may already end its last line, so a newline is added only where needed.
      if (!verdict.error().ends_with('\n')) err << '\n';
      return 2;
    }
    out << Json{{"met", verdict->met}, {"why", verdict->why}}.dump() << '\n';
    return verdict->met ? 0 : 1;
  }
  err << "wirelet: no lesson " << args.id << " on the " << board->name << " (lessons: " << ids
      << ")\n";
  return 2;
}

}  // namespace wirelet::app
