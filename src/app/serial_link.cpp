/*
 * Adapts the device's serial monitor to the workspace's link: the opener moves the workspace's
 * line and closed callbacks into a new monitor, then wraps it in a DeviceLink that passes sends
 * on.
 */
#include "app/serial_link.h"

#include <utility>

#include "device/serial_monitor.h"

namespace wirelet::app {

namespace {

class DeviceLink final : public workspace::SerialLink {
 public:
  explicit DeviceLink(std::unique_ptr<device::SerialMonitor> monitor)
      : monitor_(std::move(monitor)) {}
  void send(std::string bytes, std::function<void(std::string error)> done) override {
    monitor_->sendAsync(std::move(bytes), std::move(done));
  }

 private:
  // Owned here alone, so the monitor is destroyed when the workspace drops its link.
  std::unique_ptr<device::SerialMonitor> monitor_;
};

}  // namespace

workspace::SerialOpener serialOpener() {
  return [](const std::string& port, unsigned baud, workspace::SerialEvents events)
             -> std::expected<std::unique_ptr<workspace::SerialLink>, std::string> {
    auto monitor = device::SerialMonitor::open(
        port, baud, {.line = std::move(events.line), .closed = std::move(events.closed)});
    if (!monitor) return std::unexpected(monitor.error());
    return std::make_unique<DeviceLink>(std::move(*monitor));
  };
}

}  // namespace wirelet::app
