#pragma once

// The view model's slices for the virtual board: what each part of the circuit shows while it
// runs, and the strip of controls under the drawing.

#include <nlohmann/json.hpp>

#include "workspace/ui_texts.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

// {"<part>": look} for every part that shows something or is set by the child; empty while the
// board does not run.
nlohmann::ordered_json liveParts(const Workspace& ws, const SharedCircuit& circuit);

// The board's own LED, and a button or slider for every input of the circuit; null while the
// board does not run.
nlohmann::ordered_json virtualBoardStrip(const Workspace& ws, const SharedCircuit& circuit, const TextTable& t);

}  // namespace wirelet::workspace
