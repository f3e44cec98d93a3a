#pragma once

#include <chrono>
#include <string>

namespace wirelet::base {

// A moment as an ISO 8601 UTC timestamp with milliseconds: "2026-12-15T03:25:13.254Z".
std::string isoTimestamp(std::chrono::system_clock::time_point moment);

// The current moment, as above.
std::string isoTimestampNow();

}  // namespace wirelet::base
