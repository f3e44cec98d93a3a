/*
 * Checks two text makers by their output: random ids against a pattern and for repeats, and
 * timestamps against fixed moments.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/iso_time.h"
#include "base/uuid.h"

using namespace wirelet::base;

TEST(Uuid, IsRandomVersionFourInLowerCase) {
  // The literal 4 is the version digit; 8, 9, a and b are the hex digits whose top two bits are
  // 10, the variant.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuidV4();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so a repeated id would leave fewer than 1000.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(IsoTime, WritesUtcWithMillisecondsAndZ) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point moment;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point{milliseconds{1765769113254}}, "2025-12-15T03:25:13.254Z"},
      {system_clock::time_point{microseconds{951782400999999}}, "2000-02-29T00:00:00.999Z"},
      {system_clock::time_point{milliseconds{-1}}, "1969-12-31T23:59:59.999Z"},
  };
  // Digits below a millisecond are cut, not rounded: 951782400999999 µs ends in .999Z.
  for (const auto& c : cases) EXPECT_EQ(isoTimestamp(c.moment), c.text);
  EXPECT_EQ(isoTimestampNow().size(), 24u);
}
