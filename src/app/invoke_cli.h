#pragma once

#include <iosfwd>
#include <string>

namespace wirelet::app {

// `wirelet invoke CMD`: runs one bridge command with JSON arguments from `in`; prints the result
// to `out`, or the rejection to `err` and returns 1. Bad input: one line on `err`, exit code 2.
int runInvoke(const std::string& command, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace wirelet::app
