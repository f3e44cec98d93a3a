// The plotter's data: what lines a sketch prints become which series, what is kept, what the
// tutor is told and what a table holds.
#include "workspace/plot_data.h"

#include <gtest/gtest.h>

using wirelet::workspace::PlotData;
using wirelet::workspace::readPlotLine;

namespace {

// A line read as "label=value" pairs ("=" for a bare number), or "header:a|b", or "none".
std::string described(std::string_view line) {
  const auto read = readPlotLine(line);
  if (!read) return "none";
  std::string out;
  if (!read->header.empty()) {
    out = "header:";
    for (const auto& label : read->header) out += (out.size() > 7 ? "|" : "") + label;
    return out;
  }
  for (const auto& [label, value] : read->values) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", value);
    out += (out.empty() ? "" : " ") + label + "=" + number;
  }
  return out;
}

}  // namespace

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
  for (int i = 0; i < 5000; ++i) longLine += "1 ";
  const auto read = readPlotLine(longLine);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values.size(), 2048u);
}

TEST(PlotData, SeriesAreNamedByLabelHeaderOrPlaceAndHeldToSixteen) {
  PlotData plot;
  EXPECT_FALSE(plot.add(0, "Starting up..."));
  EXPECT_TRUE(plot.add(10, "1 2"));
  EXPECT_FALSE(plot.add(20, "knob,light"));
  EXPECT_TRUE(plot.add(30, "3,4"));
  EXPECT_TRUE(plot.add(40, "temp:25"));
  std::vector<std::string> labels;
  for (const auto& series : plot.series()) labels.push_back(series.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"value 1", "value 2", "knob", "light", "temp"}));
  std::string many;
  for (int i = 0; i < 20; ++i) many += "s" + std::to_string(i) + ":" + std::to_string(i) + " ";
  EXPECT_TRUE(plot.add(50, many));
  EXPECT_EQ(plot.series().size(), PlotData::kMaxSeries);
  EXPECT_EQ(plot.series().back().label, "s10");
}

TEST(PlotData, HalfAnHourAtAHundredLinesASecondKeepsTheLastTenMinutesOnly) {
  PlotData plot;
  for (int i = 0; i < 30 * 60 * 100; ++i) plot.add(i * 10.0, "a:" + std::to_string(i % 100) + ",b:1");
  for (const auto& series : plot.series()) {
    EXPECT_LE(series.points.size(), PlotData::kMaxPoints);
    EXPECT_GE(series.points.size(), PlotData::kMinPoints);
    EXPECT_LE(series.points.back().ms - series.points.front().ms, PlotData::kKeepMs) << series.label;
    EXPECT_GE(series.points.back().ms - series.points.front().ms, PlotData::kKeepMs - 10) << series.label;
  }
}

TEST(PlotData, TheTutorHearsEachSeriesInALineAndATableHoldsEveryValue) {
  PlotData plot;
  for (int i = 0; i <= 30; ++i) plot.add(i * 1000.0, "knob:" + std::to_string(i * 10) + ",light:500");
  plot.add(31'000, "temp:21.5");
  EXPECT_EQ(plot.summary(31'000),
            (std::vector<std::string>{
                "knob: now 300, lowest 10 and highest 300 over the last 30 s, rising",
                "light: now 500, lowest 500 and highest 500 over the last 30 s, steady",
                "temp: now 21.5, lowest 21.5 and highest 21.5 over the last 30 s, steady"}));
  PlotData small;
  small.add(5, "a:1,b:2");
  small.add(7.5, "b:3");
  small.add(9, "light \"level\", x:4");
  EXPECT_EQ(small.csv(), "ms,a,b,x\r\n5,1,2,\r\n7.5,,3,\r\n9,,,4\r\n");
}
