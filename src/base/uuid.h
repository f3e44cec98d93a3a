#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wirelet::base {

// Fills `bytes` from the operating system's random source.
void randomBytes(std::span<std::uint8_t> bytes);

// A random UUID (version 4) from the operating system's random source, in lower case with
// hyphens: 36 characters.
std::string uuidV4();

}  // namespace wirelet::base
