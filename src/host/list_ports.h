#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/toolchain_types.h"

namespace wirelet::host {

// The serial ports in arduino-cli's board listing (`board list --format json`, either the
// {"detected_ports": [...]} document or the older bare array), labelled for the child, ports
// with a recognised board first. Anything unexpected means fewer ports, never an error.
std::vector<base::PortInfo> parseBoardList(std::string_view output);

// Runs the board listing with `program` and parses it; empty when the program cannot start.
std::vector<base::PortInfo> list_ports(const std::string& program);

}  // namespace wirelet::host
