#pragma once

#include <string>

#include "curriculum/circuit.h"

namespace wirelet::testing {

// A circuit record with these parts and nets (JSON array texts).
inline curriculum::Json circuit(const std::string& parts, const std::string& nets) {
  return curriculum::Json::parse(R"({"schemaVersion":1,"parts":)" + parts + R"(,"nets":)" + nets +
                                 "}");
}

}  // namespace wirelet::testing
