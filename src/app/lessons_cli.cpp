#include "app/lessons_cli.h"

#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "app/simulate_cli.h"
#include "base/js_text.h"

namespace wirelet::app {

std::expected<LessonCheckArgs, std::string> readLessonCheckArgs(std::span<const std::string> args) {
  LessonCheckArgs read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--board") {
      if (i + 1 >= args.size()) return std::unexpected("--board needs a board id");
      read.board = args[++i];
    } else if (read.id.empty() && !args[i].starts_with("--")) {
      read.id = args[i];
    } else {
      return std::unexpected("unknown argument for lessons check: " + args[i]);
    }
  }
  if (read.id.empty()) return std::unexpected("lessons check needs a lesson id");
  return read;
}

namespace {

// Runs the sketch (`code` to build, or a built `elf`) with the circuit and the check's inputs,
// and judges what the parts did.
std::expected<curriculum::GoalVerdict, std::string> judge(const Json& circuit, const Json& check,
                                                          const std::string& code,
                                                          const std::string& elf,
                                                          const host::ToolchainSetup& setup) {
  const auto read = curriculum::Circuit::read(circuit);
  if (!read)
    return std::unexpected("the circuit is not valid: " + curriculum::joinedErrors(read.error()));
  auto goals = curriculum::readGoalCheck(check, *read);
  if (!goals) return std::unexpected("the check: " + goals.error());
  SimulateOptions options;
  options.seconds = goals->seconds;
  options.circuit = circuit;
  options.elf = elf;
  for (const curriculum::GoalInput& input : goals->inputs) {
    if (input.set.empty())
      options.holds.push_back({input.part, input.from, input.to});
    else if (input.from <= 0)
      options.sets[input.part] = input.set;
    else
      options.setsLater.emplace_back(input.from, input.part, input.set);
  }
  std::istringstream sketch(code);
  std::ostringstream events, complaints;
  if (runSimulate(options, sketch, events, complaints, setup) != 0)
    return std::unexpected(complaints.str());
  curriculum::GoalTracker tracker(goals->goals);
  double endMs = 0;
  std::istringstream lines(events.str());
  for (std::string line; std::getline(lines, line);) {
    const Json event = base::parseJson(line);
    tracker.add(event);
    if (event.contains("end")) endMs = event["ms"].get<double>();
  }
  return tracker.verdict(endMs);
}

}  // namespace

std::expected<curriculum::GoalVerdict, std::string> checkLesson(const curriculum::Lesson& lesson,
                                                                const std::string& code,
                                                                const host::ToolchainSetup& setup) {
  if (lesson.check.is_null()) return std::unexpected("the lesson " + lesson.id + " has no check");
  return judge(lesson.circuitModel->record(), lesson.check, code, "", setup);
}

std::expected<curriculum::GoalVerdict, std::string> checkBuiltSketch(const std::string& elf,
                                                                     const Json& circuit,
                                                                     const Json& check) {
  return judge(circuit, check, "", elf, {});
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
      ids += (ids.empty() ? "" : ", ") + lesson.id;
      continue;
    }
    const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto verdict = checkLesson(lesson, code, setup);
    if (!verdict) {
      err << verdict.error();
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
