#pragma once

#include <string>

namespace wirelet::curriculum {

// Trailing comments of neighbouring lines start in one column, however long the board's pin
// names made the code before them.
std::string alignComments(const std::string& code);

}  // namespace wirelet::curriculum
