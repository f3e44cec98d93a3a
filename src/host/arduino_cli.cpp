/*
 * Turns a CliCommand into a program with its arguments by finding its row in kCliCommandLines and
 * replacing each slot word with the matching value.
 */
#include "host/arduino_cli.h"

#include <stdexcept>

namespace wirelet::host {

const CliCommandLine& cliCommandLine(CliCommand command) {
  for (const auto& line : kCliCommandLines)
    if (line.command == command) return line;
  // Reached only when an enumerator has no row in the table.
  throw std::logic_error("unknown arduino-cli command line");
}

Command cliCommand(const std::string& program, CliCommand command, const CliValues& values) {
  Command result{program, {}};
  for (std::string_view word : cliCommandLine(command).words) {
    // Rows have room for six words and shorter ones are padded with empty ones, so "core", "list"
    // ends at the third.
    if (word.empty()) break;
    if (word == "{url}")
      result.args.push_back(values.url);
    else if (word == "{core}")
      result.args.push_back(values.core);
    else if (word == "{fqbn}")
      result.args.push_back(values.fqbn);
    else if (word == "{folder}")
      result.args.push_back(values.folder);
    else if (word == "{port}")
      result.args.push_back(values.port);
    else if (word == "{libraries}")
      result.args.push_back(values.libraries);
    else if (word == "{library}")
      result.args.push_back(values.library);
    else
      result.args.emplace_back(word);
  }
  return result;
}

}  // namespace wirelet::host
