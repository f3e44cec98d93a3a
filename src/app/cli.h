#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace wirelet::app {

// What the command line asks for.
struct CliRequest {
  enum class Mode { Window, Version, Help, Invoke, Screenshot, Error };
  Mode mode = Mode::Window;
  std::string value;  // the command for Invoke, the PNG path for Screenshot, the message for Error
};

CliRequest parseCommandLine(const std::vector<std::string>& args);

// Runs one bridge command with JSON arguments from `in`; prints the result to `out`, or the
// rejection to `err` and returns 1. Bad input: one line on `err`, exit code 2.
int runInvoke(const std::string& command, std::istream& in, std::ostream& out, std::ostream& err);

// The process entry: parses the command line and runs what it asks for.
int runApp(int argc, char** argv);

}  // namespace wirelet::app
