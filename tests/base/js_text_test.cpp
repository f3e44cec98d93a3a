/*
 * Pins down how C++ code reproduces JavaScript's conversions: number to text, value to text, text
 * and value to number, trimming, and JSON output, plus a depth limit on JSON input. Most cases are
 * tables of an input and the result JavaScript gives, run in a loop that names the failing row.
 * The values are ordered_json, so object keys stay in the order they were written.
 */
#include "base/js_text.h"

#include <gtest/gtest.h>

#include <limits>

using wirelet::base::jsNumberText;
using wirelet::base::jsText;
using Json = nlohmann::ordered_json;

// The form changes at fixed sizes: 1e20 is written in plain digits but 1e21 as "1e+21", and
// 0.000001 stays plain while 1.5e-7 does not. Negative zero loses its sign.
TEST(JsText, NumbersReadAsJavaScriptWritesThem) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {165, "165"},
      {-2.5, "-2.5"},
      {136.66666666666666, "136.66666666666666"},
      {249.99999999999997, "249.99999999999997"},
      {363.3333333333333, "363.3333333333333"},
      {56.666666666666664, "56.666666666666664"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {4503599627370495.5, "4503599627370495.5"},
      {0.000001, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsNumberText(c.value), c.text) << c.text;
}

TEST(JsText, ValuesReadAsInATemplateString) {
  const Json values =
      Json::parse(R"(["id", 12, 2.50, true, null, [1, null, "a", [2, 3]], {"a": 1}, ""])");
  // null is "null" on its own but empty inside an array, and inner arrays join with the same
  // comma, so [1, null, "a", [2, 3]] gives "1,,a,2,3".
  const char* expected[] = {"id", "12", "2.5", "true", "null", "1,,a,2,3", "[object Object]", ""};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(jsText(&values[i]), expected[i]) << i;
  // A null pointer stands for undefined, which is different from a JSON null.
  EXPECT_EQ(jsText(nullptr), "undefined");
}

// Empty or blank text is 0, not NaN. A sign is accepted before decimal digits but not before a 0x,
// 0o or 0b prefix, so "-1.5" is a number and "-0x1" is NaN. Prefixed digits may exceed 64 bits:
// "0x10000000000000000" is 2^64. Decimals too large become infinity and those too small become 0.
TEST(JsText, TextsReadAsNumberReadsThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {"", 0},
      {" \t\n ", 0},
      {" 3 ", 3},
      {"\u00A0\u3000 7\u2029\uFEFF", 7},  // no-break, ideographic, paragraph separator, BOM
      {"\u0085 7", nan},                  // NEL is not white space to JavaScript
      {"+5", 5},
      {"-1.5", -1.5},
      {"00012", 12},
      {"1.", 1},
      {".5", 0.5},
      {"1.e5", 100000},
      {"-.5e1", -5},
      {".", nan},
      {"1e2", 100},
      {"2.5E-1", 0.25},
      {"1e", nan},
      {"e5", nan},
      {"1e+", nan},
      {"0x1A", 26},
      {"0X1f", 31},
      {"0o17", 15},
      {"0b101", 5},
      {"0B11", 3},
      {"0x", nan},
      {"0xg", nan},
      {"-0x1", nan},
      {"+0b1", nan},
      {"0b102", nan},
      {"0x10000000000000000", 18446744073709551616.0},
      {"0b11111111111111111111111111111111111111111111111111111111111111111111", 2.9514790517935283e20},
      {"Infinity", inf},
      {"-Infinity", -inf},
      {"infinity", nan},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"0.0000001e7", 1},
      {"abc", nan},
      {"12abc", nan},
      {"1 2", nan},
      {"1_000", nan},
      {"NaN", nan},
  };
  for (const auto& c : cases) {
    const double got = wirelet::base::jsNumber(std::string_view(c.text));
    // NaN equals nothing, itself included, so EXPECT_EQ would fail on a correct NaN and these rows
    // need isnan.
    if (std::isnan(c.number))
      EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" gave " << got;
    else
      EXPECT_EQ(got, c.number) << '"' << c.text << '"';
  }
}

TEST(JsText, ValuesReadAsNumberReadsThem) {
  const Json values = Json::parse(
      R"([2.7, true, false, null, [], [7], [" 4 "], [[["0x10"]]], [null], [1, 2], [true], {}, "x"])");
  // Arrays are read through their text: [[["0x10"]]] becomes "0x10" and then 16, and [null]
  // becomes "" and then 0. That is why [true] is NaN although true alone is 1, and why [1, 2],
  // read as "1,2", is NaN too.
  const double expected[] = {2.7, 1, 0, 0, 0, 7, 4, 16, 0, NAN, NAN, NAN, NAN};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double got = wirelet::base::jsNumber(&values[i]);
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(got)) << values[i].dump();
    else
      EXPECT_EQ(got, expected[i]) << values[i].dump();
  }
  // A missing value, like undefined, is NaN, whereas a JSON null is 0.
  EXPECT_TRUE(std::isnan(wirelet::base::jsNumber(static_cast<const Json*>(nullptr))));
}

TEST(JsText, TrimRemovesJavaScriptWhiteSpaceAtBothEndsOnly) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  Mia  ", "Mia"},
      {"\u3000\u00A0Lei\u2003\u202F", "Lei"},
      {"\r\n\tA B\u2028", "A B"},
      {"  ", ""},
      {"", ""},
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},  // multi-byte letters at the ends stay
      {"\u200B x \u200B", "\u200B x \u200B"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(wirelet::base::jsTrim(c.text), c.trimmed) << c.text;
}

TEST(JsText, JsonIsWrittenAsJsonStringifyWritesIt) {
  const Json record = Json::parse(
      R"({"z":1,"a":[2.50,1e2,-0.0,12345678901234567890,"Ω <b> \"q\"\n"],"m":{"k":null,"t":true}})");
  // Numbers come out in JavaScript's form (2.50 as 2.5, 1e2 as 100, -0.0 as 0), but
  // 12345678901234567890 keeps all its digits: it fits an unsigned 64-bit integer, while a double
  // would round it.
  EXPECT_EQ(wirelet::base::jsonText(record),
            "{\"z\":1,\"a\":[2.5,100,0,12345678901234567890,\"Ω <b> \\\"q\\\"\\n\"],"
            "\"m\":{\"k\":null,\"t\":true}}");
  EXPECT_EQ(wirelet::base::jsonText(Json::parse(R"({"parts":[],"nets":[]})")),
            R"({"parts":[],"nets":[]})");
  // Escapes as JSON.stringify: short forms, other controls as \u00xx, DEL and U+2028 as they are;
  // broken UTF-8 (only possible from C++ callers) becomes U+FFFD rather than a record that cannot
  // be read back.
  const Json texts = {std::string("\b\f\n\r\t\x01\x1f\x7f\u2028\\\"/"),
                      std::string("ok \xC3\x28 \xFF")};
  // \xC3 opens a two-byte character, but \x28 is "(" and cannot continue it, so one U+FFFD
  // replaces \xC3 alone and the bracket survives.
  EXPECT_EQ(wirelet::base::jsonText(texts),
            "[\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\u2028\\\\\\\"/\",\"ok \uFFFD( \uFFFD\"]");
  // Only the first text can be compared with dump(), which throws on invalid UTF-8 such as the
  // second holds.
  EXPECT_EQ(wirelet::base::jsonText(texts[0]), texts[0].dump());
}

TEST(JsText, JsonFromOutsideNestsOnlySoDeep) {
  // Puts all the openings before all the closings, so the deepest level equals depth: nested(3) is
  // "[[[]]]".
  const auto nested = [](std::size_t depth, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"at the limit", nested(wirelet::base::kMaxJsonDepth), true},
      {"one level deeper", nested(wirelet::base::kMaxJsonDepth + 1), false},
      {"100,000 levels inside an object", "{\"t\":\"text\",\"x\":" + nested(100'000) + ",\"v\":\"hi\"}", false},
      {"objects count too", [] {
         // Each of the 300 rounds opens one object as the value of the last, so a limit that
         // counted only arrays would let this text through.
         std::string text;
         for (int i = 0; i < 300; ++i) text += "{\"a\":";
         text += "1";
         for (int i = 0; i < 300; ++i) text += "}";
         return text;
       }(), false},
      {"brackets inside strings do not count", "[\"" + nested(1000) + "\", \"\\\"[[[\"]", true},
      {"not JSON at all", "{hello", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A discarded value is how a failed parse shows itself without an exception; too deep and
    // malformed texts both end up there.
    EXPECT_EQ(!wirelet::base::parseJson(c.text).is_discarded(), c.parses);
  }
}
