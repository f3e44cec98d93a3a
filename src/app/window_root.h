#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wirelet::app {

struct WindowOptions {
  std::optional<std::string> screenshot;  // write a PNG of the first drawn page here, then exit
  bool automation = false;                // let a WebDriver drive the window
  std::vector<std::string> args;          // the command line, for a restart into an update
};

// Opens the window and runs until it closes; the process's exit code.
int runWindow(const WindowOptions& options);

}  // namespace wirelet::app
