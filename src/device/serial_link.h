#pragma once

#include "ports/devices.h"

namespace wirelet::device {

// Opens serial ports (pseudo-terminals too) for the workspace's monitor, read on a thread of
// their own.
ports::SerialOpener serialOpener();

}  // namespace wirelet::device
