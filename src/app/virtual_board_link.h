#pragma once

#include "workspace/virtual_board_flow.h"

namespace wirelet::app {

// Starts sketches on the simulated Mega, each on a thread of its own.
workspace::SimulatorStarter simulatorStarter();

}  // namespace wirelet::app
