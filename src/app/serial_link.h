#pragma once

#include "workspace/monitor_flow.h"

namespace wirelet::app {

// Opens serial ports (pseudo-terminals too) for the workspace's monitor, read on a thread of
// their own.
workspace::SerialOpener serialOpener();

}  // namespace wirelet::app
