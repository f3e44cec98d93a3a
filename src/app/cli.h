#pragma once

// The command line: one table of commands, from which reading the arguments, the usage text,
// each command's help and "unknown argument" are all made.

#include <expected>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wirelet::app {

struct CliStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};
// What a command line asks for, ready to run; the process's exit code.
using CliRun = std::function<int(CliStreams)>;

struct CliCommand {
  std::string_view name;      // the first word ("circuit", "--version"); "" opens the window
  std::string_view synopsis;  // what follows the name in the usage
  std::string_view help;      // what it does; lines after the first are indented under it
  // The words after the name, read: what to run, or why they are wrong. `argv` is the whole
  // command line, for a window that restarts into an update.
  std::expected<CliRun, std::string> (*read)(std::span<const std::string> args,
                                             const std::vector<std::string>& argv);
};

// Every command, in the order the usage lists them.
std::span<const CliCommand> cliCommands();

// "usage: wirelet …", one entry per command, then the boards.
std::string usageText();
// One command's usage line and help.
std::string commandHelp(const CliCommand& command);

// The command line after the program's name, read against the table: what to run, or the
// message for a misuse (printed as "wirelet: MESSAGE (try --help)", exit 2). `argv` is the whole
// command line.
std::expected<CliRun, std::string> parseCommandLine(const std::vector<std::string>& args,
                                                    const std::vector<std::string>& argv = {});

// The process entry: reads the command line and runs what it asks for.
int runApp(int argc, char** argv);

}  // namespace wirelet::app
