#pragma once

#include "ports/devices.h"

namespace wirelet::device {

// Starts sketches on the Mega simulator, each on a thread of its own.
ports::SimulatorStarter simulatorStarter();

}  // namespace wirelet::device
