#include "base/utf8.h"

#include <gtest/gtest.h>

using wirelet::base::lossyUtf8;

TEST(LossyUtf8, ValidTextPassesAndEachBrokenSequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"你好 ⏱️ 🎉", "你好 ⏱️ 🎉"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {"a\x80"
       "b",
       "a" + r + "b"},  // stray continuation byte
      {"\xE4\xBD", r},  // character cut short at the end
      {"\xE4\xBD"
       "x",
       r + "x"},                            // cut short in the middle
      {"\xC0\xAF", r + r},                  // overlong form
      {"\xED\xA0\x80", r + r + r},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xFF", r},
  };
  for (const auto& c : cases) EXPECT_EQ(lossyUtf8(c.in), c.out) << c.in;
}
