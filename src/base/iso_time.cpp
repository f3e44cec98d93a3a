/*
 * Splits a moment into a UTC calendar day and the time within it, then prints both at fixed
 * widths.
 */
#include "base/iso_time.h"

#include <cstdio>

namespace wirelet::base {

std::string isoTimestamp(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // Floor rounds towards the past, so one millisecond before 1970 gives 1969-12-31T23:59:59.999Z,
  // not a negative time.
  const auto ms = floor<milliseconds>(moment);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string isoTimestampNow() { return isoTimestamp(std::chrono::system_clock::now()); }

}  // namespace wirelet::base
