#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/toolchain_types.h"

namespace wirelet::host {

// The serial ports in arduino-cli's board listing (`board list --format json`, either the
// {"detected_ports": [...]} document or the older bare array), labelled for the child, ports
// with a recognised board first. Anything unexpected means fewer ports, never an error.
std::vector<base::PortInfo> parseBoardList(std::string_view output);

// The USB serial devices the system knows (ttyACM*, ttyUSB* under `sys`/class/tty, addressed under
// `dev`), labelled by their USB vendor and product id when it is a known board or adapter,
// recognised ones first, then by address.
std::vector<base::PortInfo> listSerialDevices(const std::filesystem::path& sys = "/sys",
                                              const std::filesystem::path& dev = "/dev");

// The board or adapter a USB vendor:product id (lower-case hex) belongs to: its name, and the
// board's fqbn when it is a board.
struct UsbBoard {
  std::string_view name;
  std::string_view fqbn;  // empty for an adapter that may sit on any board
};
std::optional<UsbBoard> usbBoard(std::string_view vendor, std::string_view product);

// The ports: arduino-cli's board listing when `program` is installed, else the system's serial
// devices. Empty when nothing can be listed.
std::vector<base::PortInfo> list_ports(const std::string& program);

// Why this user cannot open `port` for reading and writing: the group that may, and this user's
// name; none when it can be opened, or when the cause is something else.
struct PortAccessProblem {
  std::string group;
  std::string user;
};
std::optional<PortAccessProblem> portAccessProblem(const std::string& port);

}  // namespace wirelet::host
