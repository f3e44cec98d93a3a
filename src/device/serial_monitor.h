#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/serial_speeds.h"

namespace wirelet::device {

using base::kBaudRates;
using base::kDefaultBaud;

// Cuts bytes into lines: "\n", "\r\n" and a lone "\r" each end one (a "\r\n" split between two
// pieces counts once). A line that grows past kMaxLine bytes is cut there.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  std::vector<std::string> feed(std::string_view bytes);

 private:
  std::string line_;
  bool afterCr_ = false;
};

// A serial port read on a thread of its own: every line the board sends is handed to `line`
// (on that thread), and `closed` is called once when the port stops answering (a board
// unplugged), with the reason. Opens pseudo-terminals too.
class SerialMonitor {
 public:
  struct Callbacks {
    std::function<void(std::string line)> line;
    std::function<void(std::string why)> closed;
  };

  // The port opened at `baud` (8 data bits, no parity, one stop bit, no flow control) and being
  // read; the OS's words when it cannot be opened.
  static std::expected<std::unique_ptr<SerialMonitor>, std::string> open(const std::string& port,
                                                                         unsigned baud,
                                                                         Callbacks callbacks);
  // Stops reading and lets go of the port; no callback runs after it returns.
  ~SerialMonitor();
  SerialMonitor(const SerialMonitor&) = delete;
  SerialMonitor& operator=(const SerialMonitor&) = delete;

  // Writes `bytes` to the board; the OS's words when it cannot.
  std::expected<void, std::string> send(std::string_view bytes);
  // Writes `bytes` without waiting; `done` hears, on the reading thread, "" or the OS's words.
  // Not called when the monitor is destroyed first.
  void sendAsync(std::string bytes, std::function<void(std::string error)> done);

 private:
  struct State;
  explicit SerialMonitor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace wirelet::device
