#pragma once

#include <string>
#include <string_view>

namespace wirelet::base {

// Bytes as UTF-8 text: each maximal invalid sequence becomes U+FFFD, valid text passes unchanged.
std::string lossyUtf8(std::string_view bytes);

}  // namespace wirelet::base
