/*
 * Turns printed lines into plotted series. readPlotLine sorts a line into values or a header of
 * column names, and add files each value under its series, made on first use. A header changes the
 * names later bare numbers get, so the order of lines matters. Points go to their series, trimmed
 * by count and age, and to a shared queue of recent additions that followers catch up from.
 * summary and csv only read what is stored.
 */
#include "workspace/plot_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/csv.h"

namespace wirelet::workspace {

namespace {

// Longer lines are read this far: nothing a child prints to plot is longer.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxLabel = 40;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The number `text` is, all of it; none for anything else (also for nan and infinity).
std::optional<double> number(std::string_view text) {
  // std::from_chars takes a minus sign but no plus, so "+5" would fail without this.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check turns down "25C", where parsing stops after 25; isfinite turns down the "inf"
  // and "nan" that from_chars accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A word that may name a column: short, and not the end of a sentence.
bool labelLike(std::string_view word) {
  return !word.empty() && word.size() <= kMaxLabel &&
         word.find_first_of(".!?\"") == std::string_view::npos;
}

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::optional<PlotLine> readPlotLine(std::string_view line) {
  line = trimmed(line.substr(0, std::min(line.size(), kMaxLine)));
  if (line.empty()) return std::nullopt;
  // Commas or tabs separate the values when the line has any; else white space does.
  const bool listed = line.find_first_of(",\t") != std::string_view::npos;
  std::vector<std::string_view> fields;
  // Once no separator is left, end becomes the line's size and at moves past it, ending the loop.
  // Empty fields are dropped, so several spaces count as one separator.
  for (std::size_t at = 0; at <= line.size();) {
    std::size_t end = listed ? line.find_first_of(",\t", at) : line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    if (const auto field = trimmed(line.substr(at, end - at)); !field.empty())
      fields.push_back(field);
    at = end + 1;
  }
  PlotLine read;
  std::vector<std::string> words;
  bool onlyWords = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    // "temp: 25", as a sketch prints a label and then its value: the label names the number.
    if (!listed && field.size() > 1 && field.back() == ':' && i + 1 < fields.size()) {
      // Takes two fields at once: the extra ++i keeps 25 from being read again as a bare number.
      if (const auto value = number(fields[i + 1])) {
        read.values.emplace_back(std::string(field.substr(0, std::min(field.size() - 1, kMaxLabel))),
                                 *value);
        onlyWords = false;
        ++i;
        continue;
      }
    }
    // The last colon splits, so "a:b:5" is 5 under "a:b". A field with a colon but no usable
    // number is skipped, yet still keeps the line from being a header.
    if (const auto colon = field.rfind(':'); colon != std::string_view::npos) {
      onlyWords = false;
      const std::string_view label = trimmed(field.substr(0, colon));
      if (const auto value = number(trimmed(field.substr(colon + 1))); value && !label.empty())
        read.values.emplace_back(std::string(label.substr(0, kMaxLabel)), *value);
      continue;
    }
    if (const auto value = number(field)) {
      onlyWords = false;
      read.values.emplace_back("", *value);
      continue;
    }
    if (!labelLike(field)) onlyWords = false;
    words.emplace_back(field);
  }
  // Numbers win over words: "temp 25" yields a bare 25 and "temp" is discarded.
  if (!read.values.empty()) return read;
  if (onlyWords && !words.empty()) {
    read.header = std::move(words);
    return read;
  }
  return std::nullopt;
}

// The result points into series_, so a later call that adds a series may invalidate it. Once
// kMaxSeries exist, a new label gets null and is noted once in dropped_, which stops at 100
// labels.
PlotSeries* PlotData::seriesFor(const std::string& label) {
  for (PlotSeries& series : series_)
    if (series.label == label) return &series;
  if (series_.size() >= kMaxSeries) {
    if (dropped_.size() < 100 && std::find(dropped_.begin(), dropped_.end(), label) == dropped_.end())
      dropped_.push_back(label);
    return nullptr;
  }
  series_.push_back({label, {}});
  return &series_.back();
}

bool PlotData::add(double ms, std::string_view line) {
  const auto read = readPlotLine(line);
  return read && add(ms, *read);
}

// A header replaces the column names and returns false, as it adds no point. Bare numbers are
// counted apart from labelled ones: after "x y", the line "1 2 3" fills x, y and "value 3".
bool PlotData::add(double ms, const PlotLine& read) {
  if (!read.header.empty()) {
    columns_.assign(read.header.begin(),
                    read.header.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(read.header.size(), kMaxSeries)));
    return false;
  }
  bool added = false;
  std::size_t bare = 0;
  for (const auto& [label, value] : read.values) {
    std::string name = label;
    if (name.empty()) {
      name = bare < columns_.size() ? columns_[bare] : "value " + std::to_string(bare + 1);
      ++bare;
    }
    PlotSeries* series = seriesFor(name);
    if (series == nullptr) continue;
    series->points.push_back({ms, value});
    // Holds an index, not a pointer, since series_ may reallocate. It stays right because series
    // are only appended until clear empties both.
    recent_.push_back({static_cast<std::size_t>(series - series_.data()), {ms, value}});
    if (recent_.size() > kRecent) recent_.pop_front();
    ++added_;
    while (series->points.size() > kMaxPoints) series->points.pop_front();
    // Age is measured from the point just added and trims only above kMinPoints, so a slow series
    // keeps points older than kKeepMs.
    while (series->points.size() > kMinPoints && series->points.front().ms < ms - kKeepMs)
      series->points.pop_front();
    added = true;
  }
  return added;
}

void PlotData::clear() {
  series_.clear();
  columns_.clear();
  recent_.clear();
  dropped_.clear();
  // added_ is left running; a follower learns from this count that what it holds is void.
  ++clears_;
}

std::vector<std::string> PlotData::summary(double nowMs, double windowMs, base::Lang lang) const {
  const bool zh = lang == base::Lang::zh;
  std::vector<std::string> lines;
  for (const PlotSeries& series : series_) {
    if (series.points.empty()) continue;
    std::vector<double> recent;
    for (auto it = series.points.rbegin(); it != series.points.rend() && it->ms >= nowMs - windowMs;
         ++it)
      recent.push_back(it->value);
    std::reverse(recent.begin(), recent.end());
    // A series silent for the whole window is described by its last value, which also gives
    // minmax_element something to point at.
    if (recent.empty()) recent.push_back(series.points.back().value);
    const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
    // Rising or falling when the last third differs from the first by a tenth of the range.
    std::string trend = zh ? "平稳" : "steady";
    if (recent.size() >= 3 && *high > *low) {
      // For 0, 1, 2, 3, 4, 5 a third is 2 values: first is 0+1=1, last is 5+4=9, and the change is
      // 8/2=4, above a tenth of the range (0.5), so rising.
      const std::size_t third = recent.size() / 3;
      double first = 0, last = 0;
      for (std::size_t i = 0; i < third; ++i) {
        first += recent[i];
        last += recent[recent.size() - 1 - i];
      }
      const double change = (last - first) / static_cast<double>(third);
      if (change > 0.1 * (*high - *low)) trend = zh ? "在上升" : "rising";
      if (change < -0.1 * (*high - *low)) trend = zh ? "在下降" : "falling";
    }
    if (zh)
      lines.push_back(series.label + "：现在 " + shown(series.points.back().value) + "，最近 " +
                      shown(windowMs / 1000) + " 秒里最低 " + shown(*low) + "、最高 " + shown(*high) +
                      "，" + trend);
    else
      lines.push_back(series.label + ": now " + shown(series.points.back().value) + ", lowest " +
                      shown(*low) + " and highest " + shown(*high) + " over the last " +
                      shown(windowMs / 1000) + " s, " + trend);
  }
  return lines;
}

std::string PlotData::csv() const {
  std::string out = "ms";
  for (const PlotSeries& series : series_) out += "," + base::csvField(series.label);
  out += "\r\n";
  // The series merged by time: a row for each moment, each series' value at it or nothing.
  std::vector<std::size_t> next(series_.size(), 0);
  // Time zero is the oldest point still kept. With no points it stays infinite, and the loop below
  // ends before using it.
  double first = std::numeric_limits<double>::infinity();
  for (const PlotSeries& series : series_)
    if (!series.points.empty()) first = std::min(first, series.points.front().ms);
  for (;;) {
    double moment = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < series_.size(); ++s)
      if (next[s] < series_[s].points.size()) moment = std::min(moment, series_[s].points[next[s]].ms);
    if (!std::isfinite(moment)) break;
    out += shown(std::round(moment - first));
    for (std::size_t s = 0; s < series_.size(); ++s) {
      out += ',';
      // Exact comparison works because moment was copied from one of these points. A series gives
      // at most one value a row, so a second point at the same ms gets another row.
      if (next[s] < series_[s].points.size() && series_[s].points[next[s]].ms == moment)
        out += shown(series_[s].points[next[s]++].value);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace wirelet::workspace
