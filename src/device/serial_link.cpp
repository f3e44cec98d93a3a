/*
 * Adapts SerialMonitor to the ports::SerialLink interface. The opener returned here opens a
 * monitor and wraps it in a link that is its sole owner, so destroying the link closes the port
 * and waits for the reading thread.
 */
#include "device/serial_link.h"

#include <utility>

#include "device/serial_monitor.h"

namespace wirelet::device {

namespace {

class DeviceLink final : public ports::SerialLink {
 public:
  explicit DeviceLink(std::unique_ptr<SerialMonitor> monitor)
      : monitor_(std::move(monitor)) {}
  void send(std::string bytes, std::function<void(std::string error)> done) override {
    monitor_->sendAsync(std::move(bytes), std::move(done));
  }

 private:
  std::unique_ptr<SerialMonitor> monitor_;
};

}  // namespace

ports::SerialOpener serialOpener() {
  return [](const std::string& port, unsigned baud, ports::SerialEvents events)
             -> std::expected<std::unique_ptr<ports::SerialLink>, std::string> {
    auto monitor = SerialMonitor::open(
        port, baud, {.line = std::move(events.line), .closed = std::move(events.closed)});
    // On failure no link is made and the monitor's error text goes to the caller unchanged.
    if (!monitor) return std::unexpected(monitor.error());
    return std::make_unique<DeviceLink>(std::move(*monitor));
  };
}

}  // namespace wirelet::device
