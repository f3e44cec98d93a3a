#pragma once

#include <cstdint>

namespace wirelet::curriculum {

// How many times a circuit record has been checked against the rules in this process: what the
// benchmarks count to show that a circuit is read once where it enters.
std::uint64_t circuitChecks();

}  // namespace wirelet::curriculum
