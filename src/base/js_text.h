#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace wirelet::base {

// A number as JavaScript writes it: the shortest decimal that reads back as the same double,
// integers without a point, exponent form below 1e-6 and from 1e21 ("1e+21", "1.5e-7").
std::string jsNumberText(double value);

// The member `key` of `value`, or null when `value` is not an object or lacks it.
inline const nlohmann::ordered_json* member(const nlohmann::ordered_json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Whether JavaScript would take the value as true (a missing value is false).
bool jsTruthy(const nlohmann::ordered_json* value);

// A JSON value as it reads when put into a JavaScript text: strings as themselves, numbers as
// above, true/false, null as "null", arrays as their elements joined by ",", objects as
// "[object Object]". A missing value (nullptr) reads "undefined".
std::string jsText(const nlohmann::ordered_json* value);

}  // namespace wirelet::base
