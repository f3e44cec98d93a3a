#pragma once

// The serial plotter's data: the numbers in the lines a board prints, by series, kept for a
// while, summed up for the tutor and written out as a table.
//
// A line holds numbers separated by spaces, tabs or commas, each alone or labelled
// ("temp:25"); where a comma or tab separates them, a label may hold spaces ("light level:300").
// A line of labels alone names the columns of the bare numbers that follow. A line with no
// number is skipped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lang.h"

namespace wirelet::workspace {

// What one line says: its values, each with the label it gave ("" for a bare number), in order.
struct PlotLine {
  std::vector<std::pair<std::string, double>> values;
  std::vector<std::string> header;  // a line of labels alone: the names of the columns
};

// One line read; nothing for a line that holds neither numbers nor a header.
std::optional<PlotLine> readPlotLine(std::string_view line);

struct PlotPoint {
  double ms;
  double value;
};

struct PlotSeries {
  std::string label;
  std::deque<PlotPoint> points;  // oldest first
};

// A point as it came, for whoever follows the series as they grow.
struct PlotAdded {
  std::size_t series = 0;
  PlotPoint point;
};

// The series the lines have named, each keeping at least the last kKeepMs (or the last
// kMinPoints, whichever is more) and never more than kMaxPoints.
class PlotData {
 public:
  static constexpr std::size_t kMaxSeries = 16;
  static constexpr double kKeepMs = 10 * 60 * 1000;
  static constexpr std::size_t kMinPoints = 50'000;
  static constexpr std::size_t kMaxPoints = 120'000;
  static constexpr std::size_t kRecent = 20'000;

  // A line the board printed at `ms`; true when it added a point.
  bool add(double ms, std::string_view line);
  bool add(double ms, const PlotLine& line);  // a line already read
  void clear();

  const std::vector<PlotSeries>& series() const { return series_; }
  // Points ever added, and the newest kRecent of them, oldest first: a follower that has seen
  // `added() - k` needs the last k, or everything when k is more than `recent()` holds.
  std::uint64_t added() const { return added_; }
  const std::deque<PlotAdded>& recent() const { return recent_; }
  // Grows with every clear.
  std::uint64_t clears() const { return clears_; }
  // How many more series the lines named than the plotter keeps (kMaxSeries), since the clear.
  std::size_t dropped() const { return dropped_.size(); }

  // For the tutor, a line per series: its label, last value, the lowest and highest over the
  // last `windowMs`, and whether it is rising, falling or steady then.
  std::vector<std::string> summary(double nowMs, double windowMs = 30'000,
                                   base::Lang lang = base::Lang::en) const;

  // "ms,LABEL,…" and a row for every moment a value came, empty where a series had none; ms in
  // whole milliseconds from the first point, as the plot's axis counts them.
  std::string csv() const;

 private:
  PlotSeries* seriesFor(const std::string& label);

  std::vector<PlotSeries> series_;
  std::vector<std::string> columns_;  // names for bare numbers, from the last header line
  std::deque<PlotAdded> recent_;
  std::uint64_t added_ = 0;
  std::uint64_t clears_ = 0;
  std::vector<std::string> dropped_;  // the labels past kMaxSeries (at most kMaxSeries of them told)
};

}  // namespace wirelet::workspace
