#pragma once

#include <string>
#include <string_view>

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

// A value as JavaScript's Number() reads it: numbers unchanged, true 1, false and null 0, a text
// trimmed of white space (empty is 0; a decimal with optional sign, fraction and exponent; or a
// 0x/0o/0b integer; "Infinity" with optional sign), an array as its elements joined with commas,
// anything else (objects, other texts, a missing value) NaN.
double jsNumber(const nlohmann::ordered_json* value);
double jsNumber(std::string_view text);

// Whether `code_point` is white space or a line terminator to JavaScript (what trim() removes).
bool isJsSpace(char32_t code_point);

// `text` without the white space and line terminators at either end (JavaScript's trim()).
std::string_view jsTrim(std::string_view text);
// `text` without the white space and line terminators at its end (JavaScript's trimEnd()).
std::string_view jsTrimEnd(std::string_view text);
// The length JavaScript gives the text: UTF-16 code units.
std::size_t jsLength(std::string_view text);

// `text` in lower case as JavaScript's toLowerCase() gives it for single code points (the
// Unicode simple case mapping; ASCII always, the rest through the C.UTF-8 tables).
std::string jsLowerCase(std::string_view text);

// A whole number as JSON: an integer when it fits in 64 bits, otherwise the double itself.
nlohmann::ordered_json wholeNumberJson(double value);

// Compact JSON as JavaScript's JSON.stringify writes it: keys in the record's own order, no added
// white space, non-ASCII characters as themselves, numbers as jsNumberText writes them.
std::string jsonText(const nlohmann::ordered_json& value);

// How deeply arrays and objects may nest in JSON from outside; deeper input is not valid JSON.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses JSON that came from outside (a stream, the page, a file, a command line, a server):
// a discarded value when the text is not JSON or nests deeper than kMaxJsonDepth, so no input
// can exhaust the stack of whatever walks the value later.
nlohmann::ordered_json parseJson(std::string_view text);

}  // namespace wirelet::base
