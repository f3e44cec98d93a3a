// The plotter's data: what lines a sketch prints become which series, what is kept, what the
// tutor is told and what a table holds.
#include "workspace/plot_data.h"
#include "workspace/plot_log.h"

#include <gtest/gtest.h>

using wirelet::workspace::PlotData;
using wirelet::workspace::readPlotLine;

namespace {

// A line read as "label=value" pairs ("=" for a bare number), or "header:a|b", or "none".
std::string described(std::string_view line) {
  const auto read = readPlotLine(line);
  if (!read) return "none";
  std::string out;
  // A header is described by its labels alone, so any values read with it would not show up here.
  if (!read->header.empty()) {
    out = "header:";
    // "header:" is 7 characters long, so the bar is added from the second label on: "header:temp"
    // has 11, and "|light" follows.
    for (const auto& label : read->header) out += (out.size() > 7 ? "|" : "") + label;
    return out;
  }
  for (const auto& [label, value] : read->values) {
    char number[32];
    // %g leaves out trailing zeros, which is why the tables below can say 25 and 1000 for 25.0 and
    // 1e3.
    std::snprintf(number, sizeof number, "%g", value);
    out += (out.empty() ? "" : " ") + label + "=" + number;
  }
  return out;
}

}  // namespace

// The cases fix the rules between numbers and chatter: a label may hold a space when commas part
// the fields, nan and inf are passed over while the 5 between them counts, and a label with no
// number after it gives nothing. Bare words can be a header, but not when they read like "Hello,
// world!".
TEST(PlotLines, NumbersLabelsAndHeadersAreReadAsSketchesPrintThem) {
  const struct {
    std::string line;
    std::string read;
  } cases[] = {
      {"512", "=512"},
      {"1 2.5 -3", "=1 =2.5 =-3"},
      {"23.5,17\r", "=23.5 =17"},
      {"10\t20", "=10 =20"},
      {"temp:25 light:300", "temp=25 light=300"},
      {"temp: 25", "temp=25"},
      {"light level:300,temp:25", "light level=300 temp=25"},
      {"  x:1e3 ,  y:+4 ", "x=1000 y=4"},
      {"temp,light", "header:temp|light"},
      {"Knob Light", "header:Knob|Light"},
      {"nan 5 inf", "=5"},
      {"Starting up...", "none"},
      {"Hello, world!", "none"},
      {"", "none"},
      {"temp:", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.line), c.read) << c.line;
  // A very long line is read as far as a line to plot goes, and no further.
  std::string longLine;
  // 10,000 characters, two for each value; the 2,048 values expected below are the first 4,096 of
  // them.
  for (int i = 0; i < 5000; ++i) longLine += "1 ";
  const auto read = readPlotLine(longLine);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values.size(), 2048u);
}

// Follows one plot through the three ways a series gets its name. Later steps build on the series
// made by earlier ones, so the order of the add() calls matters.
TEST(PlotData, SeriesAreNamedByLabelHeaderOrPlaceAndHeldToSixteen) {
  PlotData plot;
  EXPECT_FALSE(plot.add(0, "Starting up..."));
  EXPECT_TRUE(plot.add(10, "1 2"));
  // A header adds no point, hence false, but it names the columns of the next bare numbers: 3 and
  // 4 go to knob and light, not to "value 1" and "value 2".
  EXPECT_FALSE(plot.add(20, "knob,light"));
  EXPECT_TRUE(plot.add(30, "3,4"));
  EXPECT_TRUE(plot.add(40, "temp:25"));
  std::vector<std::string> labels;
  for (const auto& series : plot.series()) labels.push_back(series.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"value 1", "value 2", "knob", "light", "temp"}));
  std::string many;
  // Five series exist already, so of these twenty only eleven fit, s0 to s10, which makes sixteen;
  // the other nine are dropped.
  for (int i = 0; i < 20; ++i) many += "s" + std::to_string(i) + ":" + std::to_string(i) + " ";
  EXPECT_TRUE(plot.add(50, many));
  EXPECT_EQ(plot.series().size(), PlotData::kMaxSeries);
  EXPECT_EQ(plot.series().back().label, "s10");
  EXPECT_EQ(plot.dropped(), 9u) << "s11 to s19 are not drawn, and the plotter says so";
  // The same nine labels are turned away again. Counting by line instead of by label would give
  // 18.
  EXPECT_TRUE(plot.add(60, many));
  EXPECT_EQ(plot.dropped(), 9u) << "each counted once";
  plot.clear();
  EXPECT_EQ(plot.dropped(), 0u);
}

TEST(PlotData, HalfAnHourAtAHundredLinesASecondKeepsTheLastTenMinutesOnly) {
  PlotData plot;
  // 180,000 lines, 10 ms apart.
  for (int i = 0; i < 30 * 60 * 100; ++i) plot.add(i * 10.0, "a:" + std::to_string(i % 100) + ",b:1");
  for (const auto& series : plot.series()) {
    EXPECT_LE(series.points.size(), PlotData::kMaxPoints);
    EXPECT_GE(series.points.size(), PlotData::kMinPoints);
    // Together with the next check this pins the kept span from both sides: never longer than
    // kKeepMs, and short of it by one 10 ms step at most.
    EXPECT_LE(series.points.back().ms - series.points.front().ms, PlotData::kKeepMs) << series.label;
    EXPECT_GE(series.points.back().ms - series.points.front().ms, PlotData::kKeepMs - 10) << series.label;
  }
}

TEST(PlotData, TheTutorHearsEachSeriesInALineAndATableHoldsEveryValue) {
  PlotData plot;
  // 31 readings from 0 to 30 s, with knob climbing from 0 to 300.
  for (int i = 0; i <= 30; ++i) plot.add(i * 1000.0, "knob:" + std::to_string(i * 10) + ",light:500");
  plot.add(31'000, "temp:21.5");
  // Seen from 31 s, the last 30 s begin at 1 s, so knob's first reading of 0 is outside and its
  // lowest is 10. "Now" is the latest reading, even though knob's is a second old.
  EXPECT_EQ(plot.summary(31'000),
            (std::vector<std::string>{
                "knob: now 300, lowest 10 and highest 300 over the last 30 s, rising",
                "light: now 500, lowest 500 and highest 500 over the last 30 s, steady",
                "temp: now 21.5, lowest 21.5 and highest 21.5 over the last 30 s, steady"}));
  PlotData small;
  // Time counts from the first point, in whole milliseconds, as the plot's axis does.
  small.add(1005.25, "a:1,b:2");
  // 1007.5 is 2.25 ms after the first point and becomes 2; the next, at 1009, is 3.75 ms after it
  // and becomes 4, so times are rounded, not cut off.
  small.add(1007.5, "b:3");
  small.add(1009, "light \"level\", x:4");
  // A series without a value in a row leaves its cell empty, and the quoted words, having no
  // number, get no column.
  EXPECT_EQ(small.csv(), "ms,a,b,x\r\n0,1,2,\r\n2,,3,\r\n4,,,4\r\n");
}

namespace {

using wirelet::workspace::PlotLog;
using wirelet::workspace::PlotSent;

// The rows of a patch's "add" as "row@ms=value".
std::vector<std::string> rows(const nlohmann::ordered_json& add) {
  // Each entry is an array of row, time and value. dump() writes a floating-point number with its
  // ".0", so the expected strings say 10.0 where the row is a plain 0.
  std::vector<std::string> out;
  for (const auto& p : add)
    out.push_back(p[0].dump() + "@" + p[1].dump() + "=" + p[2].dump());
  return out;
}

// Names a pin that startPins() was not told about.
std::string pinName(int pin) { return "P" + std::to_string(pin); }

}  // namespace

TEST(PlotLog, LinesThatCameTogetherAreSpreadOverTheTimeTheyCameIn) {
  wirelet::workspace::ChangeHub hub;
  PlotLog log(hub);
  const std::vector<std::string> lines{"1", "2", "Starting up...", "4"};
  // Four lines over 100 ms get 25 ms each, at 125, 150, 175 and 200. The line without a number
  // still uses up its slot, so no point stands at 175.
  log.addLines(lines, 100, 200);
  const auto& points = log.data().series().at(0).points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].ms, 125);
  EXPECT_EQ(points[1].ms, 150);
  EXPECT_EQ(points[2].ms, 200);
  // Lines without a number change nothing, so nothing is announced.
  const auto before = log.revision();
  log.addLines(std::vector<std::string>{"Starting...", ""}, 200, 300);
  EXPECT_EQ(log.revision(), before);
}

// `sent` remembers what the page already has, and patchFor() brings it up to date, so asking twice
// in a row gives nothing the second time.
TEST(PlotLog, APageIsSentWhatItLacksAndEverythingAfterAClearOrTooMuch) {
  wirelet::workspace::ChangeHub hub;
  PlotLog log(hub);
  PlotSent sent;
  log.addLines(std::vector<std::string>{"a:1,b:2"}, 0, 10);
  auto patch = log.patchFor(sent);
  ASSERT_TRUE(patch);
  EXPECT_TRUE((*patch)["reset"]);
  EXPECT_EQ((*patch)["labels"], nlohmann::json({"a", "b"}));
  EXPECT_EQ(rows((*patch)["add"]), (std::vector<std::string>{"0@10.0=1.0", "1@10.0=2.0"}));
  EXPECT_FALSE(log.patchFor(sent));

  // The two lines share the 20 ms and land at 20 and 30. Rows keep their numbers: b stays row 1
  // and c becomes row 2. All labels are sent again, but only the new points.
  log.addLines(std::vector<std::string>{"b:3", "c:4"}, 10, 30);
  patch = log.patchFor(sent);
  ASSERT_TRUE(patch);
  EXPECT_FALSE((*patch)["reset"]);
  EXPECT_EQ((*patch)["labels"], nlohmann::json({"a", "b", "c"}));
  EXPECT_EQ(rows((*patch)["add"]), (std::vector<std::string>{"1@20.0=3.0", "2@30.0=4.0"}));

  // After a clear, row 0 belongs to another series, so the page must drop its old rows before it
  // takes the new point.
  log.clear();
  log.addLines(std::vector<std::string>{"7"}, 30, 40);
  patch = log.patchFor(sent);
  EXPECT_TRUE((*patch)["reset"]);
  EXPECT_EQ(rows((*patch)["add"]), (std::vector<std::string>{"0@40.0=7.0"}));

  // More new points than the recent ones hold: the page gets the whole history again.
  std::vector<std::string> many(PlotData::kRecent + 5, "1");
  log.addLines(many, 40, 50'000);
  patch = log.patchFor(sent);
  EXPECT_TRUE((*patch)["reset"]);
  // The points just added, kRecent + 5, and the 7 from before them.
  EXPECT_EQ((*patch)["add"].size(), PlotData::kRecent + 6);
}

TEST(PlotLog, EachPinIsARowOfItsLevelsWithTheCircuitsPartsNamed) {
  wirelet::workspace::ChangeHub hub;
  PlotLog log(hub);
  PlotSent sent;
  // Only pin 13 is known beforehand. Pin 9 gets its row when it first changes, with a name from
  // pinName and no parts.
  log.startPins({{13, "13", "red LED", {}}});
  using wirelet::ports::SimPinChange;
  // Time, pin, on/off level, then PWM duty, with one of the last two set. A duty of 51 out of 255
  // is the 0.2 expected below.
  const std::vector<SimPinChange> changes{
      {1, 13, 1, std::nullopt}, {2, 13, 1, std::nullopt},  // the same level again: no change
      {3, 9, std::nullopt, 51}, {4, 13, 0, std::nullopt}};
  log.addPinChanges(changes, &pinName);
  const auto& pins = log.pins().pins;
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[1].name, "P9");
  EXPECT_EQ(pins[1].parts, "");
  auto patch = log.patchFor(sent);
  ASSERT_TRUE(patch);
  const auto& p = (*patch)["pins"];
  EXPECT_EQ(p["rows"][0]["parts"], "red LED");
  EXPECT_EQ(p["now"], 4.0);
  // Entries are grouped by row, not by time, so pin 13's change at 4 ms comes before pin 9's at 3
  // ms. The repeated level at 2 ms is missing.
  EXPECT_EQ(rows(p["add"]), (std::vector<std::string>{"0@1.0=1.0", "0@4.0=0.0", "1@3.0=0.2"}));
  // Time moving on without a change still reaches the page, a tenth of a second at a time.
  log.pinsReached(50);
  EXPECT_FALSE(log.patchFor(sent));
  // The page last heard 4 ms. 50 was only 46 ms further on and stayed quiet; 150 is more than a
  // tenth of a second past it.
  log.pinsReached(150);
  patch = log.patchFor(sent);
  ASSERT_TRUE(patch);
  EXPECT_FALSE((*patch)["pins"]["reset"]);
  EXPECT_EQ((*patch)["pins"]["now"], 150.0);
  // A new run starts the rows afresh.
  log.startPins({});
  // There are no pins now, yet a patch is due, because the page still shows the old rows.
  EXPECT_TRUE((*log.patchFor(sent))["pins"]["reset"]);
}
