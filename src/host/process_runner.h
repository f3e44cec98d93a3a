#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace wirelet::host {

// A program and its arguments, each handed to the program as one argument: no shell, no quoting,
// no globbing, no expansion. A program without a slash is looked up on PATH.
struct Command {
  std::string program;
  std::vector<std::string> args;
  // Limits for what it may take, 0 for none: the data memory of it and of each program it starts
  // (bytes), and what it may write to stdout and stderr together before it is stopped.
  std::size_t memoryLimit = 0;
  std::size_t outputLimit = 0;
};

// What a finished child left: its status and every byte it wrote, unchanged.
struct ChildOutput {
  int exitCode = -1;  // valid when the child exited rather than being killed by a signal
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
  bool outputCut = false;  // it wrote more than its output limit and was stopped

  bool success() const { return signal == 0 && exitCode == 0; }
};

struct RunError {
  enum class Kind { Os, TimedOut };
  Kind kind = Kind::Os;
  int osError = 0;      // errno for Kind::Os
  std::string message;  // the OS's description, or "timed out"

  bool timedOut() const { return kind == Kind::TimedOut; }
};

// Runs `command` with stdout and stderr captured (stdin inherited) and kills it, with everything
// it started, once more than `limit` has passed. Both pipes are drained while it runs, and its
// end is noticed at once. A start failure is an OS error even with a zero limit.
std::expected<ChildOutput, RunError> output_with_timeout(const Command& command,
                                                         std::chrono::milliseconds limit);

// Runs `command` to its end however long it takes, stdout and stderr captured, stdin empty.
std::expected<ChildOutput, RunError> runPlain(const Command& command);

}  // namespace wirelet::host
