#pragma once

// The commands that reach a server: the update check and the AI check.

#include <iosfwd>
#include <string>

namespace wirelet::app {

// `what` "check": prints the offered version or that there is none (exit 0), or the failure
// (exit 1). "install": checks, downloads, verifies and installs the new executable in place of
// this one without restarting; exit 0 only when it is in place.
int runUpdate(const std::string& what, std::ostream& out, std::ostream& err);

// Sends "Say hello in five words." through the AI gateway the app uses, with the stored settings,
// and prints the reply to `out` as it streams. Exit 0; on failure the message on `err`, exit 1.
int runAiCheck(std::ostream& out, std::ostream& err);

}  // namespace wirelet::app
