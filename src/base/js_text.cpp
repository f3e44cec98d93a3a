/*
 * Carries JavaScript's rules for numbers, text and JSON over to UTF-8 strings and ordered_json
 * values. Text becomes a number by trimming, then going to the prefixed-integer reader or the
 * decimal one; an array is first joined to text and takes the same path. JSON output walks the
 * value recursively and shares the number layout with plain text conversion. The text helpers step
 * through code points with decodeAt, which expects valid UTF-8; only the JSON string writer
 * repairs its input first.
 */
#include "base/js_text.h"

#include "base/utf8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace wirelet::base {

// NaN, the infinities and both zeros leave first, because the digit layout below needs a finite,
// non-zero value. Whole numbers under 2^53 and decimals from 1e-6 up take short paths; very large
// and very small values are laid out from their digits and exponent.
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
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double, so 0.1 stays "0.1".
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
  // For 1e20, k = 1 and n = 21, so 20 zeros follow the 1; 1e21 has n = 22 and ends up as "1e+21"
  // in the last return.
  if (k <= n && n <= 21) return sign + digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21)
    return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  if (-6 < n && n <= 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  // For 1.5e-7 the digits are 15 and n = -6: the point goes back after the first digit, and n - 1
  // = -7 is the exponent.
  std::string mantissa = digits.substr(0, 1);
  if (k > 1) mantissa += "." + digits.substr(1);
  return sign + mantissa + "e" + (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
}

// A missing value counts as false, like null; arrays and objects are true even when empty.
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
      // Integers go through double too, so 9007199254740993 comes out as 9007199254740992, as a
      // JavaScript number would.
      return jsNumberText(value->get<double>());
    // Nested arrays flatten through the recursion: [1,[2,null]] gives "1,2,".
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

namespace wirelet::base {

namespace {

// The code point that starts at `i` in valid UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The six payload bits of the k-th byte after the lead, or zero past the end of the text. The
  // length returned below depends on the lead byte alone, so for a cut-off sequence it can reach
  // beyond the text.
  const auto cont = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F)
                            : char32_t{0};
  };
  if (c < 0x80) return {c, 1};
  // The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9.
  if (c < 0xE0) return {(char32_t{c} & 0x1F) << 6 | cont(1), 2};
  if (c < 0xF0) return {(char32_t{c} & 0x0F) << 12 | cont(1) << 6 | cont(2), 3};
  return {(char32_t{c} & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3), 4};
}

// Start of the code point that ends just before `end`.
std::size_t startBefore(std::string_view s, std::size_t end) {
  // Needs end > 0. Continuation bytes look like 10xxxxxx, so the walk back stops at the first byte
  // that is not one, or at the start of the text.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool isDigitIn(char c, int radix) {
  if (radix == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  return c >= '0' && c < '0' + radix;
}

// A 0x/0o/0b integer (prefix already removed), rounded to the nearest double as JavaScript does.
double radixInteger(std::string_view digits, int radix) {
  std::string hex;
  if (radix == 16) {
    hex = digits;
  } else {
    // Regroup the binary or octal digits into hexadecimal ones, from the right.
    const int bitsPerDigit = radix == 8 ? 3 : 1;
    std::string bits;
    for (const char d : digits)
      for (int b = bitsPerDigit - 1; b >= 0; --b) bits += ((d - '0') >> b & 1) ? '1' : '0';
    // Pads on the left to whole groups of four; the outer % 4 adds nothing when the length already
    // fits. Octal 17 gives 001111, padded to 00001111, which is hex 0f, or 15.
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    for (std::size_t k = 0; k < bits.size(); k += 4)
      hex += "0123456789abcdef"[(bits[k] - '0') << 3 | (bits[k + 1] - '0') << 2 |
                                (bits[k + 2] - '0') << 1 | (bits[k + 3] - '0')];
  }
  double value = 0;
  const auto result = std::from_chars(hex.data(), hex.data() + hex.size(), value,
                                      std::chars_format::hex);
  // On overflow from_chars leaves value at 0, so infinity has to be returned explicitly.
  if (result.ec == std::errc::result_out_of_range) return HUGE_VAL;
  return value;
}

// A decimal literal: [+-] (digits [. digits?] | . digits) [(e|E) [+-] digits], or NaN.
double decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading plus; it is put back
  // at the end, which also keeps -0 negative.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::string_view body = s.substr(i);
  if (body == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  const auto digitsFrom = [&](std::size_t& k) {
    const std::size_t start = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    return k - start;
  };
  const std::size_t intStart = i;
  const std::size_t intDigits = digitsFrom(i);
  std::size_t fracDigits = 0;
  std::size_t fracStart = i;
  if (i < s.size() && s[i] == '.') {
    fracStart = ++i;
    fracDigits = digitsFrom(i);
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass but "." does not. This
  // also turns away the "inf" and "nan" spellings that from_chars would accept.
  if (intDigits + fracDigits == 0) return NAN;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    const std::size_t expStart = i;
    if (digitsFrom(i) == 0) return NAN;
    // Stops growing once it reaches 100000, so a long run of exponent digits cannot overflow; such
    // a value is already far outside a double's range.
    for (std::size_t k = expStart; k < i && exponent < 100000; ++k)
      exponent = exponent * 10 + (s[k] - '0');
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over makes the whole text NaN: "12px" is not read as 12.
  if (i != s.size()) return NAN;
  double value = 0;
  const char* first = s.data() + intStart;
  const auto result = std::from_chars(first, s.data() + s.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: where the first significant digit sits decides.
    long magnitude = exponent;
    std::size_t k = intStart;
    while (k < intStart + intDigits && s[k] == '0') ++k;
    // "1e400" has one significant integer digit, so 400 + 1 = 401 means infinity. "0.001e-400" has
    // none and two zeros after the point, so -400 - 2 = -402 means zero.
    if (k < intStart + intDigits) {
      magnitude += static_cast<long>(intStart + intDigits - k);
    } else {
      std::size_t zeros = 0;
      while (zeros < fracDigits && s[fracStart + zeros] == '0') ++zeros;
      magnitude -= static_cast<long>(zeros);
    }
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

// A JSON string literal as JSON.stringify writes it; invalid UTF-8 becomes U+FFFD first.
void writeString(std::string_view text, std::string& out) {
  std::string valid;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The text view now points into valid, which therefore has to live until the end of the
      // function. The break is needed too, since the loop still walks the old text.
      valid = lossyUtf8(text);
      text = valid;
      break;
    }
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
    // Flushes the unescaped run in one go and restarts it after this character; the append after
    // the loop writes the last run.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
  }
  out.append(text, plain);
  out += '"';
}

// Appends to out instead of returning strings, so nested values share one buffer. Object members
// keep their insertion order, and each level of nesting is one level of recursion.
void writeJson(const nlohmann::ordered_json& value, std::string& out) {
  using Json = nlohmann::ordered_json;
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!std::exchange(first, false)) out += ',';
        writeString(key, out);
        out += ':';
        writeJson(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!std::exchange(first, false)) out += ',';
        writeJson(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // JSON has no NaN or infinity, so they become null; a float holding 1.0 is written as 1.
      out += std::isfinite(number) ? jsNumberText(number) : "null";
      return;
    }
    case Json::value_t::discarded:
      out += "null";
      return;
    default:
      out += value.dump();  // null, booleans, integers
  }
}

}  // namespace

// Takes in line breaks, the no-break space and the byte order mark U+FEFF, unlike the C library's
// isspace in its default locale.
bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Picks the shortest encoding by range, the reverse of decodeAt: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Maps one code point at a time. ASCII is handled directly; the rest needs the C.UTF-8 locale and
// is copied unchanged without it. The locale is created on the first call and kept for later ones.
std::string jsLowerCase(std::string_view text) {
  // Independent of the process locale; null when the C library lacks C.UTF-8.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = decodeAt(text, i);
    // Clamped because a cut-off last sequence may claim more bytes than remain; such a tail is
    // copied as it stands.
    const std::size_t end = std::min(text.size(), i + length);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else if (unicode != locale_t{} && end - i == length) {
      appendUtf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode)));
    } else {
      out.append(text.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

// Steps back by whole code points, since a space such as U+3000 takes three bytes. The result is a
// view into the argument, so the caller's bytes must outlive it.
std::string_view jsTrimEnd(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = startBefore(text, end);
    if (!isJsSpace(decodeAt(text, start).first)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view jsTrim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = decodeAt(text, begin);
    if (!isJsSpace(c)) break;
    begin += length;
  }
  return jsTrimEnd(text.substr(begin));
}

// Counts UTF-16 units, as JavaScript's length does: code points from 0x10000 up are surrogate
// pairs and count as two.
std::size_t jsLength(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decodeAt(text, at);
    units += c >= 0x10000 ? 2 : 1;
    at += length;
  }
  return units;
}

// Blank text is 0, not NaN. A prefix counts only without a sign, so "0x1F" is 31 while "-0x10"
// goes to decimal and gives NaN.
double jsNumber(std::string_view text) {
  const std::string_view s = jsTrim(text);
  if (s.empty()) return 0;
  // Requires a digit after the prefix: a bare "0x" falls through to decimal, which rejects the x.
  if (s.size() > 2 && s[0] == '0') {
    const char prefix = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    const int radix = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 0;
    if (radix != 0) {
      const std::string_view digits = s.substr(2);
      for (const char d : digits)
        if (!isDigitIn(d, radix)) return NAN;
      return radixInteger(digits, radix);
    }
  }
  return decimal(s);
}

// A missing value is NaN while null is 0, so callers must keep the two apart.
double jsNumber(const nlohmann::ordered_json* value) {
  if (value == nullptr) return NAN;
  switch (value->type()) {
    case nlohmann::ordered_json::value_t::null:
      return 0;
    case nlohmann::ordered_json::value_t::boolean:
      return value->get<bool>() ? 1 : 0;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      return value->get<double>();
    case nlohmann::ordered_json::value_t::string:
      return jsNumber(std::string_view(value->get_ref<const std::string&>()));
    case nlohmann::ordered_json::value_t::array:
      // Goes through the joined text: [] is 0, [5] is 5 and [1,2] is NaN.
      return jsNumber(std::string_view(jsText(value)));
    default:
      return NAN;
  }
}

// Expects a whole number, as the cast would drop a fraction. The upper bound is exclusive because
// 2^63 does not fit in int64; values out of range, and NaN, which fails both comparisons, stay
// doubles.
nlohmann::ordered_json wholeNumberJson(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
    return static_cast<std::int64_t>(value);
  return value;
}

// Returns a discarded value both for bad syntax and for nesting beyond kMaxJsonDepth, so callers
// check is_discarded() rather than catch an exception. The limit also bounds how deep jsText and
// jsonText recurse on the result.
nlohmann::ordered_json parseJson(std::string_view text) {
  // Depth is counted before parsing, outside strings; brackets inside strings do not count.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Exactly kMaxJsonDepth open brackets are still accepted. Mismatched brackets are not
      // noticed here; the parser rejects them.
      if (++depth > kMaxJsonDepth) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Strings with invalid UTF-8 are repaired on the way out, where the library's own dump would throw
// by default.
std::string jsonText(const nlohmann::ordered_json& value) {
  std::string out;
  writeJson(value, out);
  return out;
}

}  // namespace wirelet::base
