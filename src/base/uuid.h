#pragma once

#include <string>

namespace wirelet::base {

// A random UUID (version 4) from the operating system's random source, in lower case with
// hyphens: 36 characters.
std::string uuidV4();

}  // namespace wirelet::base
