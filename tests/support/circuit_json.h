#pragma once

#include <stdexcept>
#include <string>

#include "curriculum/circuit.h"

namespace wirelet::testing {

// A circuit record with these parts and nets (JSON array texts).
inline curriculum::Json circuit(const std::string& parts, const std::string& nets) {
  return curriculum::Json::parse(R"({"schemaVersion":1,"parts":)" + parts + R"(,"nets":)" + nets +
                                 "}");
}

// The record read as the app reads it where a circuit enters; a record that fails the checks is
// a mistake in the test.
inline curriculum::Circuit checked(const curriculum::Json& record) {
  auto read = curriculum::Circuit::read(record);
  if (!read) throw std::logic_error(curriculum::joinedErrors(read.error()) + ": " + record.dump());
  return std::move(*read);
}

}  // namespace wirelet::testing
