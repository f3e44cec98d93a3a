#include "base/js_text.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace wirelet::base {

std::string jsNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also -0
  const double magnitude = std::fabs(value);
  // Common cases first: whole numbers, and plain decimals, which both forms write alike.
  if (magnitude < 9007199254740992.0 && value == std::trunc(value))
    return std::to_string(static_cast<long long>(value));
  if (magnitude >= 1e-6 && magnitude < 9007199254740992.0) {  // below 2^53: never whole here
    char plain[400];
    const auto written =
        std::to_chars(plain, plain + sizeof plain, value, std::chars_format::fixed);
    return std::string(plain, written.ptr);
  }
  std::string sign = value < 0 ? "-" : "";
  // Shortest round-trip digits and exponent, then laid out by JavaScript's rules.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const auto e = text.find('e');
  std::string digits = text.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point
  const int exponent = std::stoi(text.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point
  if (k <= n && n <= 21) return sign + digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21)
    return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  if (-6 < n && n <= 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  std::string mantissa = digits.substr(0, 1);
  if (k > 1) mantissa += "." + digits.substr(1);
  return sign + mantissa + "e" + (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
}

bool jsTruthy(const nlohmann::ordered_json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return true;
}

std::string jsText(const nlohmann::ordered_json* value) {
  if (value == nullptr) return "undefined";
  switch (value->type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::string:
      return value->get<std::string>();
    case nlohmann::ordered_json::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      return jsNumberText(value->get<double>());
    case nlohmann::ordered_json::value_t::array: {
      std::string joined;
      bool first = true;
      for (const auto& element : *value) {
        if (!std::exchange(first, false)) joined += ",";
        if (!element.is_null()) joined += jsText(&element);  // null elements join as nothing
      }
      return joined;
    }
    default:
      return "[object Object]";
  }
}

}  // namespace wirelet::base
