#pragma once

#include <cstdlib>

namespace wirelet::fuzz {

// A failed check ends the process, which is how a fuzzer (or the replay) learns of it.
inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace wirelet::fuzz
