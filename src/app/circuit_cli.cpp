/*
 * Reads the words after `circuit`, `lessons` and `board` into plain option values, then runs them
 * against the curriculum code and prints JSON or SVG. The readers return a mistake as text and
 * print nothing; the runners write results to `out`, and runCircuit sends its error lines to
 * `err`. A board named on the command line is looked up while the words are read, so the runners
 * can go straight from its id to boardById.
 */
#include "app/circuit_cli.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/bridge.h"
#include "base/js_text.h"
#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "curriculum/lessons.h"
#include "curriculum/pinout.h"

namespace wirelet::app {

namespace {

using curriculum::Json;

// `--board ID` (and, when `langToo`, `--lang en|zh`) pairs after a command's words.
std::expected<void, std::string> readBoardAndLang(std::span<const std::string> args,
                                                  std::string_view command, std::string& board,
                                                  std::string* lang) {
  // Words are taken in pairs, so an option in last place without a value is refused: for `--board
  // X --lang`, with X a known board, the second round has next = 2 and 3 >= 3. A repeated option
  // is allowed and the last one wins.
  for (std::size_t next = 0; next < args.size(); next += 2) {
    const bool isLang = lang != nullptr && args[next] == "--lang";
    if ((args[next] != "--board" && !isLang) || next + 1 >= args.size())
      return std::unexpected("unexpected argument '" + args[next] + "' after " +
                             std::string(command));
    const std::string& given = args[next + 1];
    if (isLang) {
      if (given != "en" && given != "zh")
        return std::unexpected("unknown language '" + given + "' (languages: en, zh)");
      *lang = given;
      continue;
    }
    if (curriculum::findBoard(given) == nullptr) {
      std::string known;
      for (const auto& b : curriculum::boards()) known += (known.empty() ? "" : ", ") + b.id;
      return std::unexpected("unknown board '" + given + "' (boards: " + known + ")");
    }
    board = given;
  }
  return {};
}

}  // namespace

std::expected<CircuitArgs, std::string> readCircuitArgs(std::span<const std::string> args) {
  static constexpr std::string_view kUses[] = {"validate", "schematic", "breadboard"};
  if (args.empty() || std::find(std::begin(kUses), std::end(kUses), args[0]) == std::end(kUses))
    return std::unexpected("circuit needs one of validate, schematic, breadboard");
  CircuitArgs read{args[0]};
  std::size_t next = 1;
  // `--plan` counts only directly after `breadboard`; later on it would reach the pair reader and
  // be refused. `plan` is not in kUses, so it cannot be asked for as a word of its own.
  if (args[0] == "breadboard" && args.size() > 1 && args[1] == "--plan") {
    read.use = "plan";
    next = 2;
  }
  if (auto options = readBoardAndLang(args.subspan(next), "circuit", read.board, &read.lang);
      !options)
    return std::unexpected(options.error());
  // A default board and a named one look alike in `read.board`, so the words are searched again to
  // tell them apart; the validation in runCircuit depends on the difference.
  read.boardGiven = std::find(args.begin() + static_cast<std::ptrdiff_t>(next), args.end(),
                              "--board") != args.end();
  return read;
}

std::expected<std::string, std::string> readLessonsArgs(std::span<const std::string> args) {
  std::string board = curriculum::boards().front().id;
  if (auto options = readBoardAndLang(args, "lessons", board, nullptr); !options)
    return std::unexpected(options.error());
  return board;
}

int runCircuit(const CircuitArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Json circuit = base::parseJson(text);
  if (circuit.is_discarded()) {
    err << "wirelet: the circuit on standard input is not valid JSON\n";
    return 2;
  }
  if (args.use == "validate") {
    auto result = curriculum::validateCircuit(circuit);
    // With a board named, what the circuit asks of that board's pins too.
    if (result.ok && args.boardGiven) {
      // Pins are checked only once the record itself has validated. Their errors replace the
      // result's list and decide `ok`, while the warnings of both checks are kept.
      const auto read = curriculum::Circuit::read(circuit);
      const auto pins = curriculum::checkPins(*read, curriculum::boardById(args.board));
      result.errors = pins.errors;
      result.warnings.insert(result.warnings.end(), pins.warnings.begin(), pins.warnings.end());
      result.ok = pins.ok;
    }
    out << toJsonText(result.toJson()) << '\n';
    return result.ok ? 0 : 1;
  }
  const auto& board = curriculum::boardById(args.board);
  // Read once; a record without parts is the empty board, whatever else it holds.
  auto read = curriculum::drawable(circuit);
  if (!read) {
    err << "wirelet: " << read.error() << '\n';
    return 1;
  }
  // There are two layers here: the error case has returned above, and an empty inner value means a
  // record without parts, drawn as the empty circuit.
  const curriculum::Circuit& c = *read ? **read : curriculum::Circuit::none();
  if (args.use == "plan") {
    const auto plan = curriculum::planBreadboard(c, board);
    if (!plan) {
      err << "wirelet: " << plan.error() << '\n';
      return 1;
    }
    out << toJsonText(plan->toJson(c)) << '\n';
    return 0;
  }
  const base::Lang lang = args.lang == "zh" ? base::Lang::zh : base::Lang::en;
  // The schematic is wrapped so that both choices have one type and share the error check. Either
  // text must begin with `<svg`: the output below writes those four characters again with the
  // namespace and goes on from the fifth.
  const auto drawing =
      args.use == "schematic"
          ? std::expected<std::string, std::string>(curriculum::renderSchematic(c, board, lang))
          : curriculum::renderBreadboard(c, board, lang);
  if (!drawing) {
    err << "wirelet: " << drawing.error() << '\n';
    return 1;
  }
  // The drawing is made to sit inside the page; as a file of its own it needs its namespace.
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\"" << std::string_view(*drawing).substr(4)
      << '\n';
  return 0;
}

int runLessons(const std::string& board, std::ostream& out) {
  Json lessons = Json::array();
  for (const auto& lesson : curriculum::lessonsForBoard(curriculum::boardById(board)))
    lessons.push_back(lesson.toJson());
  // With `replace`, bytes that are not valid UTF-8 come out as the replacement character; the
  // strict default would throw instead.
  out << lessons.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

std::expected<BoardPinsArgs, std::string> readBoardPinsArgs(std::span<const std::string> args) {
  if (args.empty() || args[0] != "pins") return std::unexpected("board needs pins");
  BoardPinsArgs read;
  // `--lines` has no value and would upset the pairs, so it is taken out first and may stand
  // anywhere after `pins`: `--lines --board X` leaves `--board X`.
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--lines")
      read.lines = true;
    else
      rest.push_back(args[i]);
  }
  if (auto options = readBoardAndLang(rest, "board pins", read.board, nullptr); !options)
    return std::unexpected(options.error());
  return read;
}

int runBoardPins(const BoardPinsArgs& args, std::ostream& out) {
  Json all = Json::array();
  for (const curriculum::BoardPin& pin : curriculum::pinsOf(curriculum::boardById(args.board))) {
    Json entry = {{"pin", pin.name}, {"sketch", pin.sketch}, {"label", pin.label},
                  {"can", curriculum::capabilityWords(pin.can)}};
    if (!pin.note.empty()) entry["note"] = pin.note;
    if (args.lines)
      out << toJsonText(entry) << '\n';
    else
      all.push_back(std::move(entry));
  }
  if (!args.lines) out << toJsonText(all) << '\n';
  return 0;
}

}  // namespace wirelet::app
