#pragma once

#include <string>
#include <string_view>

namespace wirelet::base {

// Bytes as UTF-8 text: each maximal invalid sequence becomes U+FFFD, valid text passes unchanged.
std::string lossyUtf8(std::string_view bytes);

// Only A–Z / a–z change case; every other byte stays as it is.
std::string asciiLower(std::string text);
std::string asciiUpper(std::string text);

}  // namespace wirelet::base
