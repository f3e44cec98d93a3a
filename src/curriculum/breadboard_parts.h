#pragma once

// How the parts that do more than light up look on the breadboard drawing: an RGB LED, a
// 7-segment digit, a 16×2 display, a diode, and the servo and motor beside the breadboard. Each
// carries the marks the page changes while the virtual board runs (data-glow="rgb",
// data-segment, data-lcd-line, data-servo-horn, data-motor-rotor).

#include <optional>
#include <string_view>

#include "curriculum/breadboard_plan.h"
#include "curriculum/circuit.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

// Draws `placed`'s body inside `box` when its kind is one of these; false for any other kind.
bool drawDoingPart(svg::Writer& out, const PlacedPart& placed, const Circuit& circuit,
                   const breadboard_geometry::Box& box);

// A wire of a part beside the breadboard in its own colour (a servo's brown, red and orange).
std::optional<std::string_view> besideWireColour(std::string_view kind, std::string_view terminal);

}  // namespace wirelet::curriculum
