/*
 * Keeps the plotter's state and works out what a page still lacks of it. Printed lines and pin
 * changes enter through state_.edit, each adding to a history, a queue of recent additions and a
 * running count. patchFor compares those counts with the ones in PlotSent and sends either the
 * newest additions or the whole history. Counts of clears and runs mark when a page must start
 * over.
 */
#include "workspace/plot_log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace wirelet::workspace {

void PlotLog::addLines(std::span<const std::string> lines, double fromMs, double toMs) {
  if (lines.empty()) return;
  fromMs = std::min(fromMs, toMs);
  // Four lines between 1000 and 1100 give a step of 25 and the times 1025, 1050, 1075 and 1100.
  // Lines without numbers still take up their share of the time.
  const double step = (toMs - fromMs) / static_cast<double>(lines.size());
  // Each line read once; nothing to announce for lines without a number in them.
  std::vector<std::pair<double, PlotLine>> read;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto line = readPlotLine(lines[i]))
      read.emplace_back(fromMs + step * static_cast<double>(i + 1), std::move(*line));
  if (read.empty()) return;
  state_.edit([&](PlotState& s) {
    for (const auto& [ms, line] : read) s.data.add(ms, line);
  });
}

void PlotLog::clear() {
  state_.edit([](PlotState& s) { s.data.clear(); });
}

void PlotLog::startPins(std::vector<PinTrace> pins) {
  state_.edit([&](PlotState& s) {
    s.pins.pins = std::move(pins);
    s.pins.recent.clear();
    s.pins.now = 0;
    // added keeps counting across runs; this count is what tells patchFor that the emptied history
    // needs a reset.
    ++s.pins.starts;
  });
}

void PlotLog::addPinChanges(std::span<const ports::SimPinChange> changes,
                            const std::function<std::string(int pin)>& nameOf) {
  if (changes.empty()) return;
  state_.edit([&](PlotState& s) {
    PinTimeline& t = s.pins;
    for (const ports::SimPinChange& change : changes) {
      // Duty goes before level and is scaled to 0..1, so 51 becomes 0.2. A change with neither
      // gives -1 and is skipped below.
      const double value = change.duty ? *change.duty / 255.0 : change.level.value_or(-1);
      if (value < 0) continue;
      auto row = std::find_if(t.pins.begin(), t.pins.end(),
                              [&](const PinTrace& p) { return p.pin == change.pin; });
      if (row == t.pins.end()) {
        t.pins.push_back({change.pin, nameOf(change.pin), "", {}});
        row = t.pins.end() - 1;
      }
      std::deque<PlotPoint>& trace = row->changes;
      if (!trace.empty() && trace.back().value == value) continue;
      trace.push_back({change.ms, value});
      // Trimming happens only when this pin changes, so a pin that stays still keeps its last
      // level however old it is.
      while (trace.size() > PinTimeline::kMaxChanges ||
             (trace.size() > 1 && trace.front().ms < change.ms - PinTimeline::kKeepMs))
        trace.pop_front();
      t.now = std::max(t.now, change.ms);
      t.recent.push_back({static_cast<std::size_t>(row - t.pins.begin()), {change.ms, value}});
      if (t.recent.size() > PlotData::kRecent) t.recent.pop_front();
      ++t.added;
    }
  });
}

void PlotLog::pinsReached(double ms) {
  // With now at 250, a time of 349 is ignored and 350 is taken, which spares an edit for every
  // small step.
  if (ms < state_->pins.now + 100) return;
  state_.edit([&](PlotState& s) { s.pins.now = ms; });
}

namespace {

using Json = nlohmann::ordered_json;

// A tenth of a millisecond is as fine as anything on screen.
Json point(std::size_t row, const PlotPoint& p) {
  return Json::array({row, std::round(p.ms * 10) / 10, p.value});
}

// The newest `fresh` of `recent`, or all of every row's points when they are more than it holds.
template <typename Rows, typename PointsOf>
Json added(const Rows& rows, PointsOf pointsOf, const std::deque<PlotAdded>& recent,
           std::uint64_t fresh, bool& reset) {
  Json add = Json::array();
  // reset is also an output: a page too far behind for the queue gets the full history, and the
  // caller's flag tells it to drop what it had.
  if (fresh > recent.size()) reset = true;
  if (reset) {
    for (std::size_t row = 0; row < rows.size(); ++row)
      for (const PlotPoint& p : pointsOf(rows[row])) add.push_back(point(row, p));
    return add;
  }
  for (auto it = recent.end() - static_cast<std::ptrdiff_t>(fresh); it != recent.end(); ++it)
    add.push_back(point(it->series, it->point));
  return add;
}

}  // namespace

std::optional<Json> PlotLog::patchFor(PlotSent& sent) const {
  const PlotData& data = state_->data;
  const PinTimeline& pins = state_->pins;
  if (sent.sent && sent.clears == data.clears() && sent.added == data.added() &&
      sent.starts == pins.starts && sent.pinsAdded == pins.added && sent.pinsNow == pins.now)
    return std::nullopt;
  bool reset = !sent.sent || sent.clears != data.clears();
  // Labels are sent whole in every patch, since the points in add name their series by position in
  // this list.
  Json labels = Json::array();
  for (const PlotSeries& series : data.series()) labels.push_back(series.label);
  Json add = added(data.series(), [](const PlotSeries& s) -> const auto& { return s.points; },
                   data.recent(), reset ? 0 : data.added() - sent.added, reset);
  bool pinsReset = !sent.sent || sent.starts != pins.starts;
  Json rows = Json::array();
  for (const PinTrace& row : pins.pins) rows.push_back({{"name", row.name}, {"parts", row.parts}});
  Json pinsAdd = added(pins.pins, [](const PinTrace& t) -> const auto& { return t.changes; },
                       pins.recent, pinsReset ? 0 : pins.added - sent.pinsAdded, pinsReset);
  // Must come after both calls to added, which need the old counts to work out how many additions
  // are new.
  sent = {true, data.clears(), data.added(), pins.starts, pins.added, pins.now};
  return Json{{"reset", reset},
              {"labels", std::move(labels)},
              {"dropped", data.dropped()},
              {"add", std::move(add)},
              {"pins", {{"reset", pinsReset}, {"now", std::round(pins.now)}, {"rows", std::move(rows)}, {"add", std::move(pinsAdd)}}}};
}

}  // namespace wirelet::workspace
