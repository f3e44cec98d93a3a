// Where things are on the breadboard and in its drawing: the names of holes, rails and wire ends,
// and where each placed part's body lies.
#include <algorithm>

#include "curriculum/breadboard_plan.h"

namespace wirelet::curriculum {

std::string holeName(Hole hole) {
  return std::to_string(hole.column) + static_cast<char>('a' + hole.row);
}

std::string_view railName(Rail rail) {
  switch (rail) {
    case Rail::plusTop:
      return "rail+:top";
    case Rail::minusTop:
      return "rail-:top";
    case Rail::plusBottom:
      return "rail+:bottom";
    case Rail::minusBottom:
      return "rail-:bottom";
  }
  return "";
}

std::string WireEnd::name() const {
  switch (kind) {
    case Kind::hole:
      return holeName(hole);
    case Kind::rail:
      return std::string(railName(rail));
    case Kind::pin:
      return "pin:" + pin;
    case Kind::part:
      return "part:" + std::to_string(part) + ":" + terminal;
  }
  return "";
}

bool sitsBeside(std::string_view kind) {
  const PartKind* entry = findPartKind(kind);
  return entry != nullptr && entry->beside;
}

namespace breadboard_geometry {

namespace {
struct Size {
  double width, height;
};
Size besideSize(std::string_view kind) {
  if (kind == "servo") return {84, 46};
  return {58, 58};  // motor
}
// The order a beside part's wires leave it, left to right: a servo's brown, red and orange.
std::vector<std::string_view> besideWires(std::string_view kind) {
  if (kind == "servo") return {"gnd", "vplus", "signal"};
  return {"a", "b"};
}
}  // namespace

std::pair<double, double> besideEnd(const PlacedPart& part, std::string_view terminal) {
  const auto wires = besideWires(part.kind);
  const auto at = static_cast<double>(std::find(wires.begin(), wires.end(), terminal) - wires.begin());
  const double step = besideSize(part.kind).width / static_cast<double>(wires.size() + 1);
  return {part.besideX + step * (at + 1), part.besideY};
}

Box bodyBox(const PlacedPart& part) {
  if (sitsBeside(part.kind)) {
    const Size size = besideSize(part.kind);
    return {part.besideX, part.besideY, part.besideX + size.width, part.besideY + size.height};
  }
  const Hole first = part.legs.front().second, last = part.legs.back().second;
  // A display's screen hangs below the breadboard, its sixteen pins in the last row.
  if (part.kind == "lcd1602")
    return {holeX(first.column) - 12, kBelowBreadboard, holeX(last.column) + 12,
            kBelowBreadboard + 96};
  // A digit stands over the gap, on its two rows of legs.
  if (part.kind == "seven_segment") {
    const double right = holeX(first.column + 4);
    return {holeX(first.column) - 8, holeY(4) - 13, right + 8, holeY(5) + 13};
  }
  const double x0 = holeX(first.column), x1 = holeX(last.column), y = holeY(first.row);
  // A button's body sits between its four legs, across the gap, leaving the holes in sight.
  if (part.kind == "pushbutton") return {x0 + 4, holeY(4) + 4, x1 - 4, holeY(5) - 4};
  // Three to five legs in a row: the body stands just above them, on the rail side, so the
  // holes show.
  if (part.legs.size() >= 3 && part.legs.size() <= 5) {
    const double rail = first.row < 5 ? -1 : 1;
    return {x0 - 6, y + rail * 17 - 7, x1 + 6, y + rail * 17 + 7};
  }
  if (part.kind == "led") return {(x0 + x1) / 2 - 7, y - 7, (x0 + x1) / 2 + 7, y + 7};
  return {x0 + 5, y - 8, x1 - 5, y + 8};
}

}  // namespace breadboard_geometry

}  // namespace wirelet::curriculum
