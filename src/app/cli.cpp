/*
 * Picks a row of the kCommands table by the first word and lets that row's reader turn the
 * remaining words into a callable, or into a message for a misuse; runApp then invokes the
 * callable with the standard streams. The usage text and the help of a single command are built
 * from the same rows, so a new command needs a row and a reader and no other change to the
 * parsing.
 */
#include "app/cli.h"

#include <algorithm>
#include <iostream>

#include "app/circuit_cli.h"
#include "app/invoke_cli.h"
#include "app/lessons_cli.h"
#include "app/monitor_cli.h"
#include "app/network_cli.h"
#include "app/serve_cli.h"
#include "app/simulate_cli.h"
#include "app/window_root.h"
#include "curriculum/lessons.h"
#include "platform/sqlite_storage.h"
#include "curriculum/boards.h"
#include "wirelet/build_config.h"

namespace wirelet::app {

namespace {

using Args = std::span<const std::string>;
using Argv = std::vector<std::string>;
using Read = std::expected<CliRun, std::string>;

// Where the help text starts on a usage line; a command a little longer pushes it along.
constexpr std::size_t kHelpColumn = 36;
// A usage line of up to 38 characters keeps its help beside it, since 38 + 2 does not exceed 36 +
// 4; from 39 on the help starts on the next line.
constexpr std::size_t kHelpSlack = 4;

std::string unknown(std::string_view word) {
  return "unknown argument '" + std::string(word) + "'";
}

// A command that takes nothing after its name.
template <typename Run>
Read alone(std::string_view name, Args args, Run run) {
  // The message names the command, not the extra word: `--version x` gives "unknown argument
  // '--version'".
  if (!args.empty()) return std::unexpected(unknown(name));
  return CliRun(run);
}

// The words are ignored because there are none: parseCommandLine reaches the row with the empty
// name only for an empty command line, and refuses an explicit empty first word. `argv` is copied
// into the callable.
Read readWindow(Args, const Argv& argv) {
  return CliRun([argv](CliStreams) {
    return runWindow({.screenshot = std::nullopt, .automation = false, .args = argv});
  });
}

Read readVersion(Args args, const Argv&) {
  return alone("--version", args, [](CliStreams io) {
    io.out << config::kVersion << '\n';
    return 0;
  });
}

Read readAutomation(Args args, const Argv& argv) {
  return alone("--automation", args, [argv](CliStreams) {
    return runWindow({.screenshot = std::nullopt, .automation = true, .args = argv});
  });
}

Read readScreenshot(Args args, const Argv& argv) {
  if (args.size() != 1 || args[0].empty())
    return std::unexpected("--screenshot needs exactly one FILE");
  return CliRun([file = args[0], argv](CliStreams) {
    return runWindow({.screenshot = file, .automation = false, .args = argv});
  });
}

Read readHelp(Args args, const Argv&) {
  if (args.empty())
    return CliRun([](CliStreams io) {
      io.out << usageText();
      return 0;
    });
  const auto commands = cliCommands();
  const auto found = std::find_if(commands.begin(), commands.end(), [&](const CliCommand& c) {
    // The window's row has an empty name and is skipped, so `--help ""` is refused instead of
    // showing that row.
    return !c.name.empty() && c.name == args[0];
  });
  if (args.size() != 1 || found == commands.end()) return std::unexpected(unknown("--help"));
  // A reference is enough here, since the rows are in kCommands, which lives as long as the
  // program.
  return CliRun([&command = *found](CliStreams io) {
    io.out << commandHelp(command);
    return 0;
  });
}

Read readInvoke(Args args, const Argv&) {
  if (args.size() != 1 || args[0].empty())
    return std::unexpected("invoke needs exactly one command name");
  return CliRun(
      [command = args[0]](CliStreams io) { return runInvoke(command, io.in, io.out, io.err); });
}

Read readCircuit(Args args, const Argv&) {
  auto read = readCircuitArgs(args);
  if (!read) return std::unexpected(read.error());
  return CliRun(
      [circuit = *read](CliStreams io) { return runCircuit(circuit, io.in, io.out, io.err); });
}

Read readLessons(Args args, const Argv&) {
  // `check` has to be split off first: readLessonsArgs takes only `--board` pairs and would refuse
  // the word.
  if (!args.empty() && args[0] == "check") {
    auto check = readLessonCheckArgs(args.subspan(1));
    if (!check) return std::unexpected(check.error());
    return CliRun(
        [check = *check](CliStreams io) { return runLessonCheck(check, io.in, io.out, io.err); });
  }
  auto board = readLessonsArgs(args);
  if (!board) return std::unexpected(board.error());
  return CliRun([board = *board](CliStreams io) { return runLessons(board, io.out); });
}

Read readBoard(Args args, const Argv&) {
  auto read = readBoardPinsArgs(args);
  if (!read) return std::unexpected(read.error());
  return CliRun([pins = *read](CliStreams io) { return runBoardPins(pins, io.out); });
}

Read readSimulate(Args args, const Argv&) {
  auto options = readSimulateArgs(args);
  if (!options) return std::unexpected(options.error());
  return CliRun(
      [options = *options](CliStreams io) { return runSimulate(options, io.in, io.out, io.err); });
}

Read readUpdate(Args args, const Argv&) {
  if (args.size() != 1 || (args[0] != "check" && args[0] != "install"))
    return std::unexpected("update needs check or install");
  return CliRun([what = args[0]](CliStreams io) { return runUpdate(what, io.out, io.err); });
}

Read readAi(Args args, const Argv&) {
  if (args.size() != 1 || args[0] != "check") return std::unexpected("ai needs check");
  return CliRun([](CliStreams io) { return runAiCheck(io.out, io.err); });
}

Read readMonitor(Args args, const Argv&) {
  auto read = readMonitorArgs(args);
  if (!read) return std::unexpected(read.error());
  return CliRun([monitor = *read](CliStreams io) {
    return runMonitor(monitor.port, monitor.baud, io.in, io.out, io.err);
  });
}

Read readServe(Args args, const Argv&) {
  auto options = readServeArgs(args);
  if (!options) return std::unexpected(options.error());
  return CliRun([options = *options](CliStreams io) { return runServe(options, io.out, io.err); });
}

Read readClassroom(Args args, const Argv&) {
  auto read = readClassroomArgs(args);
  if (!read) return std::unexpected(read.error());
  return CliRun([read = *read](CliStreams io) { return runClassroom(read, io.in, io.out, io.err); });
}

// The order here is the order of the usage text. A name may have several rows, one per form, but
// parsing stops at the first match, so rows that share a name must share a reader that understands
// all its forms. Help and synopsis may both hold line breaks; usageLine indents only the help, so
// a synopsis carries its own spaces.
constexpr CliCommand kCommands[] = {
    {"", "", "open the window", readWindow},
    {"--version", "", "print the version", readVersion},
    {"--help", "[COMMAND]", "print this help, or one command's", readHelp},
    {"--screenshot", "FILE", "open the window, write a PNG of the drawn page, exit",
     readScreenshot},
    {"--automation", "", "open the window for a WebDriver (WebKitWebDriver) to drive",
     readAutomation},
    {"invoke", "CMD", "run one bridge command, JSON arguments on stdin", readInvoke},
    {"circuit", "validate|schematic|breadboard [--board ID] [--lang en|zh]",
     "check or draw the circuit JSON on stdin", readCircuit},
    {"circuit", "breadboard --plan [--board ID]",
     "where each leg and wire goes, and the build steps", readCircuit},
    {"simulate", "[--board ID] [--seconds N] [--analog PIN=VALUE]... [--serial-in TEXT@MS]...\n"
                 "                 [--circuit FILE [--hold PART=FROM-TO]... [--set PART=VALUE[@MS]]...]",
     "run the sketch on stdin on the board's virtual board (Mega, Uno);\nevents as JSON lines", readSimulate},
    {"lessons", "[--board ID]", "print the board's lessons as JSON", readLessons},
    {"lessons", "check ID [--board ID]",
     "run the sketch on stdin on the virtual board with the lesson's\ncircuit and inputs; "
     "print whether it meets the lesson's goal",
     readLessons},
    {"board", "pins [--board ID] [--lines]",
     "print the board's pins as JSON: name in circuits, in sketches,\nprinted label, what each can do",
     readBoard},
    {"update", "check|install", "look for a signed update (and install it)", readUpdate},
    {"ai", "check", "ask the chosen AI for a short hello, with the stored settings", readAi},
    {"monitor", "PORT [--baud N]",
     "print what the board on PORT sends (default 9600 baud);\nlines typed on stdin are sent to it",
     readMonitor},
    {"serve", "[--listen ADDR:PORT] [--data DIR] [--database URL]",
     "serve Wirelet to the browsers of a classroom (no window;\ndefault 127.0.0.1:8080)", readServe},
    {"classroom", "teacher EMAIL [--data DIR|--database URL]", "add a teacher; the password on stdin", readClassroom},
    {"classroom", "class NAME --teacher EMAIL [...]", "add a class; prints its code", readClassroom},
    {"classroom", "child CODE NAME [...]", "add a child to a class; the PIN on stdin", readClassroom},
};

// Lays out one entry. The padding fills up to column 36, with two spaces at least: `--version`
// after a seven-character lead makes 24 characters and gets 12 spaces. Capping the length at the
// column keeps the unsigned subtraction from wrapping for 37 and 38 characters, where it gives 0
// and the minimum of two applies.
std::string usageLine(const CliCommand& command, std::string_view lead) {
  std::string line = std::string(lead) + "wirelet";
  if (!command.name.empty()) line += " " + std::string(command.name);
  if (!command.synopsis.empty()) line += " " + std::string(command.synopsis);
  std::string help(command.help);
  const std::string indent(kHelpColumn, ' ');
  // Each line break in the help is followed by 36 spaces; moving on by 37 steps over the break and
  // the spaces just inserted.
  for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += kHelpColumn + 1)
    help.insert(at + 1, indent);
  // Help that does not fit beside the command goes on the next line.
  if (line.size() + 2 > kHelpColumn + kHelpSlack)
    line += "\n" + indent;
  else
    line += std::string(std::max<std::size_t>(2, kHelpColumn - std::min(line.size(), kHelpColumn)),
                        ' ');
  return line + help + "\n";
}

}  // namespace

std::span<const CliCommand> cliCommands() {
  return kCommands;
}

std::string usageText() {
  std::string usage;
  for (const CliCommand& command : kCommands)
    usage += usageLine(command, usage.empty() ? "usage: " : "       ");
  // The list is tested before the board is added to it, so the first board alone goes without a
  // comma and gets the default mark. CircuitArgs and BoardPinsArgs take the same front board as
  // their default.
  std::string boards;
  for (const auto& board : curriculum::boards())
    boards += (boards.empty() ? "" : ", ") + board.id + (boards.empty() ? " (default)" : "");
  return usage + "Boards: " + boards + ".\n";
}

// Rows are compared by name, so asking for `circuit` with either of its two rows gives both forms.
std::string commandHelp(const CliCommand& command) {
  std::string help;
  // A command listed in several forms shows them all.
  for (const CliCommand& form : kCommands)
    if (form.name == command.name) help += usageLine(form, help.empty() ? "usage: " : "       ");
  return help;
}

// Help after a command needs exactly that one word. With more, as in `circuit breadboard --help`,
// or after a name that starts with a dash, the words go to the command's own reader.
std::expected<CliRun, std::string> parseCommandLine(const std::vector<std::string>& args,
                                                    const std::vector<std::string>& argv) {
  const std::string first = args.empty() ? "" : args[0];
  // An empty first word would match the window's row, so it is refused; no words at all do open
  // the window.
  if (!args.empty() && first.empty()) return std::unexpected(unknown(first));
  const Args rest = args.empty() ? Args{} : Args(args).subspan(1);
  const std::string name = first == "-h" ? "--help" : first;
  for (const CliCommand& command : kCommands) {
    if (command.name != name) continue;
    // `wirelet COMMAND --help` is that command's help.
    if (!name.empty() && !name.starts_with("-") && rest.size() == 1 && rest[0] == "--help")
      return CliRun([&command](CliStreams io) {
        io.out << commandHelp(command);
        return 0;
      });
    return command.read(rest, argv);
  }
  return std::unexpected(unknown(first));
}

int runApp(int argc, char** argv) {
  const std::vector<std::string> all(argv, argv + argc);
  // The words after the program's name go into a temporary vector that is gone after this
  // statement, which is why a callable must copy what it needs and not hold spans or references
  // into them. `all` stays alive and still has the program's name in front.
  const auto run = parseCommandLine(std::vector<std::string>(all.begin() + 1, all.end()), all);
  // A misuse ends here with code 2, before the data directory is looked up or the command's
  // callable runs.
  if (!run) {
    std::cerr << "wirelet: " << run.error() << " (try --help)\n";
    return 2;
  }
  // A teacher's own lessons, beside the store, come after the built-in ones.
  curriculum::setTeacherLessonFolder(platform::dataDirectory() / "lessons");
  return (*run)({std::cin, std::cout, std::cerr});
}

}  // namespace wirelet::app
