#pragma once

// What the workspace shows of the board at the end of the cable: the serial monitor strip and the
// virtual board while it runs.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/serial_speeds.h"
#include "curriculum/part_watch.h"

namespace wirelet::workspace {

// The serial monitor strip under the code editor.
enum class LineEnding { none, newline, carriageReturn, both };
// The endings' names on the page, in the order above.
inline constexpr std::array<std::string_view, 4> kLineEndings{"none", "nl", "cr", "crlf"};
enum class MonitorStatus {
  closed,     // the strip is shut and the port free
  noPort,     // open, but no port is chosen
  connected,  // reading the port
  paused,     // let go of the port for an upload
  lost,       // the board went away; trying again every second
  failed,     // the port could not be opened; `error` says why
};
// The monitor's own words between the board's lines, shown in the current language.
enum class MonitorNote { none, gone, back, sendFailed };
struct MonitorLine {
  std::string text;  // the board's line; for a note, what fills it in (why sending failed)
  MonitorNote note = MonitorNote::none;
  friend bool operator==(const MonitorLine&, const MonitorLine&) = default;
};
struct MonitorState {
  static constexpr std::size_t kMaxLines = 5000;
  bool open = false;
  MonitorStatus status = MonitorStatus::closed;
  std::string port;  // the port it reads, or last tried
  std::string error;
  unsigned baud = base::kDefaultBaud;
  LineEnding ending = LineEnding::newline;
  std::deque<MonitorLine> lines;  // the newest kMaxLines
  std::uint64_t added = 0;        // lines added since the last clear, dropped ones included
  std::uint64_t clears = 0;       // grows with every clear
};

// The port selector's entry for the virtual board, after the real ports on a board that has one.
inline constexpr std::string_view kVirtualPort = "virtual";

// The virtual board while it runs a sketch.
struct VirtualBoardState {
  bool on = false;
  // Every pin the sketch drives, by Arduino pin number: 0 (low) to 1 (high); a PWM duty, or the
  // share of time high of a pin switching faster than the eye follows, in between.
  std::map<int, double> outputs;
  std::set<int> held;           // the circuit's buttons (part indexes) held down
  std::map<int, int> sliders;   // where each slider (its control key) stands, 0–1023
  std::set<int> flipped;        // the slide switches (part indexes) flipped to b
  bool slow = false;            // it keeps well behind the clock: a busy computer
  // What the circuit's piezos, servos and displays show (part index), from their pins' timing.
  std::map<int, curriculum::WatchedLook> watched;
  // Where the slider `key` stands; none while the child has not moved it.
  std::optional<int> sliderAt(int key) const {
    const auto at = sliders.find(key);
    return at == sliders.end() ? std::nullopt : std::optional(at->second);
  }
  bool operator==(const VirtualBoardState&) const = default;
};

}  // namespace wirelet::workspace
