#pragma once

// Where every leg and wire of a circuit goes on a standard half-size breadboard: 30 numbered
// columns, rows a–e and f–j on either side of the centre gap (each column's five holes on one
// side are joined), and a + and a − rail along each long side. A circuit too big for it goes on
// a full-size one (63 columns), as a starter kit has too. The plan is what the breadboard
// drawing shows, what the build steps say and what `wirelet circuit breadboard --plan` prints.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lang.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

inline constexpr int kBreadboardColumns = 30;      // half-size
inline constexpr int kFullBreadboardColumns = 63;  // full-size

struct Hole {
  int column = 1;  // 1…30
  int row = 0;     // 0…9 for a…j; a–e above the gap, f–j below
  bool operator==(const Hole&) const = default;
};
std::string holeName(Hole hole);  // "12e"

enum class Rail { plusTop, minusTop, plusBottom, minusBottom };
std::string_view railName(Rail rail);  // "rail+:top", …

// One end of a wire: a hole, a rail, one of the board's pins (by role: "PWM", "GND", …), or a
// wire of a part that sits beside the breadboard (a servo's connector, a motor's leads).
struct WireEnd {
  enum class Kind { hole, rail, pin, part } kind = Kind::hole;
  Hole hole;
  Rail rail = Rail::minusTop;
  std::string pin;
  int part = -1;         // a part beside the breadboard …
  std::string terminal;  // … and which of its wires
  std::string name() const;  // "12e", "rail-:top", "pin:PWM", "part:<index>:signal"
};

// Parts that sit beside the breadboard, joined to it by their own wires.
bool sitsBeside(std::string_view kind);

struct PlacedPart {
  int part = 0;                                       // index in the circuit's parts
  std::string kind;
  std::vector<std::pair<std::string, Hole>> legs;     // terminal → hole, left to right
  std::vector<std::pair<std::string, Hole>> alsoIn;   // legs below the gap joined to one above
  // A part beside the breadboard has no legs: its top left corner, below the breadboard.
  double besideX = 0, besideY = 0;
};

struct PlannedWire {
  WireEnd from, to;
  int node = 0;  // which joined group of connection points the wire belongs to
};

// What a node carries, for the wires' colours.
struct PlannedNode {
  bool ground = false;
  bool supply = false;
};

struct BreadboardPlan {
  std::vector<PlacedPart> parts;  // in the order they are put in
  std::vector<PlannedWire> wires;
  std::vector<PlannedNode> nodes;
  const Board* board = nullptr;  // the board it was planned for (the catalogue's own)
  int columns = kBreadboardColumns;  // the breadboard's size

  // The numbered build steps in `lang`: each part put in, then each wire, naming the board's pins
  // as printed on it. Made when asked for; `circuit` is the one the plan was made for.
  std::vector<std::string> steps(const Circuit& circuit, base::Lang lang) const;
  // {"columns": 30 or 63, "parts": [{"id", "legs": {terminal: hole}, "alsoIn"?, "beside"?}],
  //  "wires": [{"from", "to"}], "steps": {"en": […], "zh": […]}}; a wire from a part beside
  //  the breadboard starts at "part:<id>:<terminal>".
  Json toJson(const Circuit& circuit) const;
};

// The plan for `circuit` on `board` (the board names the pins in the steps): on a half-size
// breadboard when it fits there, else on a full-size one. A circuit that does not validate, or
// does not fit on one full-size breadboard, gives an error. A circuit without parts gives
// an empty plan.
std::expected<BreadboardPlan, std::string> planBreadboard(const Circuit& circuit, const Board& board);
// The same for a record as it arrives.
std::expected<BreadboardPlan, std::string> planBreadboard(const Json& circuit, const Board& board);

// The drawing's geometry, shared by the drawing and the checks on it.
namespace breadboard_geometry {
inline constexpr double kPitch = 18;
inline double holeX(int column) { return 46 + kPitch * (column - 1); }
inline double holeY(int row) { return row < 5 ? 136 + kPitch * row : 244 + kPitch * (row - 5); }
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
inline constexpr double kBelowBreadboard = 408;  // where parts below the breadboard begin
// Where a placed part's body is drawn; a display's screen and the parts beside the breadboard
// lie below it.
Box bodyBox(const PlacedPart& part);
// Where a wire of a part beside the breadboard leaves it.
std::pair<double, double> besideEnd(const PlacedPart& part, std::string_view terminal);
}  // namespace breadboard_geometry

}  // namespace wirelet::curriculum
