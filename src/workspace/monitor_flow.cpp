/*
 * Connects the serial port to the monitor strip and the plot, and keeps trying when the board goes
 * away. Lines from the port gather in a mutex-guarded inbox; the first one posts to the event
 * loop, where the batch timer leads to flush, which moves them into the workspace state.
 * Connecting always begins with disconnect, so there is one link at a time. A connection number
 * lets posted callbacks from an earlier link be recognised and ignored.
 */
#include "workspace/monitor_flow.h"

#include <algorithm>
#include <utility>

namespace wirelet::workspace {

namespace {

std::string_view endingBytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::none: return "";
    case LineEnding::newline: return "\n";
    case LineEnding::carriageReturn: return "\r";
    case LineEnding::both: return "\r\n";
  }
  // Reached only by a value outside the enumeration, which is treated as newline.
  return "\n";
}

void keepNewest(std::deque<MonitorLine>& lines) {
  while (lines.size() > MonitorState::kMaxLines) lines.pop_front();
}

}  // namespace

SerialMonitorFlow::SerialMonitorFlow(Workspace& ws, const ports::PortRegistry& ports,
                                     SerialOpener open)
    : ws_(ws), ports_(ports), open_(std::move(open)) {}

// The batch and retry timers call back into this object, so both must be cancelled before its
// members go.
SerialMonitorFlow::~SerialMonitorFlow() {
  link_.reset();
  batch_.cancel();
  ws_.loop().cancel(retryTimer_);
}

void SerialMonitorFlow::setOpen(bool open) {
  if (open == ws_.state().monitor.open) return;
  if (!open) {
    disconnect(MonitorStatus::closed);
    ws_.edit([](WorkspaceState& s) { s.monitor.open = false; });
    return;
  }
  ws_.edit([](WorkspaceState& s) { s.monitor.open = true; });
  connect(true);
}

// The speed is stored before reconnecting because connect reads it from the state. With no link,
// the next connect picks it up, including a retry while the board is lost.
void SerialMonitorFlow::setBaud(unsigned baud) {
  if (baud == ws_.state().monitor.baud) return;
  ws_.edit([&](WorkspaceState& s) { s.monitor.baud = baud; });
  // A board that prints at another speed reads as garbage until the port is set again.
  if (link_) connect(true);
}

void SerialMonitorFlow::setEnding(LineEnding ending) {
  ws_.edit([&](WorkspaceState& s) { s.monitor.ending = ending; });
}

void SerialMonitorFlow::sendLine(std::string text) {
  if (!link_) return;
  text += endingBytes(ws_.state().monitor.ending);
  const auto self = alive_.weak();
  base::EventLoop& loop = ws_.loop();
  // Remembered so that an error reported after a newer connection has begun is not noted there.
  const std::uint64_t connection = connection_;
  link_->send(std::move(text), [self, &loop, connection](std::string error) {
    if (error.empty()) return;
    loop.post([self, connection, error = std::move(error)] {
      auto* flow = self.get();
      if (!flow || flow->connection_ != connection) return;
      flow->note(MonitorNote::sendFailed, error);
    });
  });
}

void SerialMonitorFlow::clear() {
  // Brings in the waiting lines first so they are cleared too; otherwise they would turn up in the
  // emptied strip.
  flush();
  ChangeHub::Scope together(ws_.changes());
  ws_.plot().clear();
  ws_.edit([](WorkspaceState& s) {
    s.monitor.lines.clear();
    s.monitor.added = 0;
    // Tells a reader that the count restarted: 40 lines, a clear and 40 more leave `added` at 40
    // both times.
    ++s.monitor.clears;
  });
}

// A paused monitor is left alone, as resume reads the chosen port itself. The same port while
// connected or lost keeps its link or retry; after a failure, choosing it again makes a new
// attempt.
void SerialMonitorFlow::portChanged() {
  const WorkspaceState& s = ws_.state();
  if (!s.monitor.open || s.monitor.status == MonitorStatus::paused) return;
  if (s.port == s.monitor.port &&
      (s.monitor.status == MonitorStatus::connected || s.monitor.status == MonitorStatus::lost))
    return;
  connect(true);
}

void SerialMonitorFlow::release() {
  if (!ws_.state().monitor.open) return;
  disconnect(MonitorStatus::paused);
}

void SerialMonitorFlow::resume() {
  if (ws_.state().monitor.status != MonitorStatus::paused) return;
  // A board that has just been flashed restarts and its port may take a moment to come back.
  connect(false);
}

// `loud` decides what a failed opening means. Loud, for something the user did, ends in failed
// with the reason and any advice on port access; quiet, for resume and retries, goes to lost and
// tries again.
void SerialMonitorFlow::connect(bool loud) {
  // Passing the current status frees the old link without a status change, so a failing retry
  // stays at lost throughout.
  disconnect(ws_.state().monitor.status);
  const std::string port = ws_.state().port;
  const unsigned baud = ws_.state().monitor.baud;
  if (port.empty()) {
    ws_.edit([](WorkspaceState& s) {
      s.monitor.status = MonitorStatus::noPort;
      s.monitor.port.clear();
    });
    return;
  }
  const std::uint64_t connection = ++connection_;
  const auto self = alive_.weak();
  base::EventLoop& loop = ws_.loop();
  SerialEvents events;
  events.line = [self, &loop, inbox = inbox_](std::string line) {
    std::lock_guard lock(inbox->mutex);
    inbox->lines.push_back({std::move(line), MonitorNote::none});
    // However long the window is busy, no more than the strip keeps waits here.
    if (inbox->lines.size() > MonitorState::kMaxLines) inbox->lines.pop_front();
    // One post covers all lines until the next flush, so a chatty board does not flood the loop.
    if (inbox->posted) return;
    inbox->posted = true;
    loop.post([self] {
      if (auto* flow = self.get()) flow->batch_.schedule();
    });
  };
  events.closed = [self, &loop, connection](std::string) {
    loop.post([self, connection] {
      if (auto* flow = self.get()) flow->lost(connection);
    });
  };
  auto opened = open_(port, baud, std::move(events));
  if (opened) {
    link_ = std::move(*opened);
    ws_.edit([&](WorkspaceState& s) {
      s.monitor.status = MonitorStatus::connected;
      s.monitor.port = port;
      s.monitor.error.clear();
    });
    return;
  }
  if (!loud) {
    ws_.edit([&](WorkspaceState& s) {
      s.monitor.status = MonitorStatus::lost;
      s.monitor.port = port;
    });
    scheduleRetry();
    return;
  }
  const TextTable& t = ws_.texts();
  const auto access = ports_.getToolchain().portAccess(port);
  ws_.edit([&](WorkspaceState& s) {
    s.monitor.status = MonitorStatus::failed;
    s.monitor.port = port;
    s.monitor.error = opened.error();
    if (access) {
      ws_.chat().append(Role::ai, std::string(t.portDenied));
      ws_.chat().append(Role::system, fillText(t.portDeniedFix,
                                               {{"group", access->group}, {"user", access->user}}));
    }
  });
}

// Flushing after the link is released shows the last lines it received and leaves the inbox empty
// for the next connection.
void SerialMonitorFlow::disconnect(MonitorStatus status) {
  ws_.loop().cancel(retryTimer_);
  retryTimer_ = 0;
  link_.reset();
  flush();
  if (ws_.state().monitor.status != status)
    ws_.edit([&](WorkspaceState& s) { s.monitor.status = status; });
}

void SerialMonitorFlow::flush() {
  std::deque<MonitorLine> lines;
  {
    std::lock_guard lock(inbox_->mutex);
    lines.swap(inbox_->lines);
    // Reset under the same lock as the swap: a line arriving between the two would see `posted`
    // still set and wait without a flush.
    inbox_->posted = false;
  }
  batch_.flushed();
  if (lines.empty()) return;
  // The plot and the monitor's lines change together: the page hears of both at once.
  ChangeHub::Scope together(ws_.changes());
  // The lines came in since the last batch, one after another.
  const double now = static_cast<double>(ws_.loop().now().count());
  // The batch is spread from the previous flush to now, but over no more than kBatch. If kBatch
  // were 100, a flush at 1000 would start from 950 after one at 950, and from 900 after one at
  // 200.
  const double since = std::max(plottedAt_, now - static_cast<double>(kBatch.count()));
  plottedAt_ = now;
  std::vector<std::string> printed;
  for (const MonitorLine& line : lines)
    if (line.note == MonitorNote::none) printed.push_back(line.text);
  ws_.plot().addLines(printed, since, now);
  ws_.edit([&](WorkspaceState& s) {
    // Counted before trimming, so lines that keepNewest drops stay in the total: 4990 held and 20
    // new raise `added` by 20 and drop 10.
    s.monitor.added += lines.size();
    for (MonitorLine& line : lines) s.monitor.lines.push_back(std::move(line));
    keepNewest(s.monitor.lines);
  });
}

void SerialMonitorFlow::lost(std::uint64_t connection) {
  // Skips a close from a replaced link, or one that arrives after the link was already let go.
  if (connection != connection_ || !link_) return;
  disconnect(MonitorStatus::lost);
  // Noted after disconnect has flushed, so the board's last words stand above the notice.
  note(MonitorNote::gone);
  goneTold_ = true;
  scheduleRetry();
}

void SerialMonitorFlow::scheduleRetry() {
  ws_.loop().cancel(retryTimer_);
  retryTimer_ = ws_.loop().after(kRetry, [this] {
    // Cleared before connect, because a failed attempt stores the id of the next timer here.
    retryTimer_ = 0;
    if (ws_.state().monitor.status != MonitorStatus::lost) return;
    connect(false);
    // Said only if the loss was announced; a port slow to return after an upload reconnects
    // without a note.
    if (link_ && goneTold_) note(MonitorNote::back);
    if (link_) goneTold_ = false;
  });
}

// Writes straight to the strip, past the inbox and the plot, so it must run on the loop.
void SerialMonitorFlow::note(MonitorNote kind, std::string detail) {
  ws_.edit([&](WorkspaceState& s) {
    s.monitor.lines.push_back({std::move(detail), kind});
    ++s.monitor.added;
    keepNewest(s.monitor.lines);
  });
}

}  // namespace wirelet::workspace
