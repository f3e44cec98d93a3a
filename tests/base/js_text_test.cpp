#include "base/js_text.h"

#include <gtest/gtest.h>

#include <limits>

using wirelet::base::jsNumberText;
using wirelet::base::jsText;
using Json = nlohmann::ordered_json;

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
  const char* expected[] = {"id", "12", "2.5", "true", "null", "1,,a,2,3", "[object Object]", ""};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(jsText(&values[i]), expected[i]) << i;
  EXPECT_EQ(jsText(nullptr), "undefined");
}
