// The breadboard view: the breadboard drawn as it looks, under a strip standing for the board's
// pin headers (each used pin where it is on them), with every part and wire where
// `planBreadboard` puts it.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>

#include "base/utf8.h"
#include "curriculum/breadboard_parts.h"
#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "curriculum/part_names.h"
#include "curriculum/pinout.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

using namespace breadboard_geometry;
using svg::attr;
using svg::escape;

namespace {

constexpr int kFont = 12;
constexpr double kGridLeft = 37;   // the hole pattern's origin, half a pitch before column 1
constexpr double kGridTop = 127;   // … and before row a; the rails sit on the same grid
constexpr double kBreadboardTop = 62;
constexpr double kBreadboardBottom = 396;

double breadboardWidth(int columns) { return 2 * kGridLeft + 2 + kPitch * columns; }

double railY(Rail rail) {
  switch (rail) {
    case Rail::plusTop:
      return 82;
    case Rail::minusTop:
      return 100;
    case Rail::minusBottom:
      return 352;
    case Rail::plusBottom:
      return 370;
  }
  return 0;
}

std::string n(double value) { return svg::number(value); }

// Colour bands of a resistor's value ("220Ω", "10kΩ", "4.7k"): two digits and a multiplier.
std::optional<std::array<std::string_view, 3>> bands(std::string_view value) {
  static constexpr std::array<std::string_view, 10> kColours{
      "#111827", "#92400e", "#dc2626", "#f97316", "#facc15",
      "#16a34a", "#2563eb", "#7c3aed", "#6b7280", "#f8fafc"};
  double ohms = 0;
  std::size_t i = 0;
  std::string digits;
  while (i < value.size() && (std::isdigit(static_cast<unsigned char>(value[i])) || value[i] == '.'))
    digits += value[i++];
  if (digits.empty() || digits.front() == '.') return std::nullopt;
  try {
    ohms = std::stod(digits);
  } catch (...) {
    return std::nullopt;
  }
  if (i < value.size() && (value[i] == 'k' || value[i] == 'K')) ohms *= 1e3;
  if (i < value.size() && value[i] == 'M') ohms *= 1e6;
  if (ohms < 10 || ohms >= 1e10) return std::nullopt;
  int exponent = static_cast<int>(std::floor(std::log10(ohms))) - 1;
  auto significant = static_cast<int>(std::lround(ohms / std::pow(10.0, exponent)));
  if (significant >= 100) significant /= 10, ++exponent;
  return std::array{kColours[static_cast<std::size_t>(significant / 10)],
                    kColours[static_cast<std::size_t>(significant % 10)],
                    kColours[static_cast<std::size_t>(std::clamp(exponent, 0, 9))]};
}

// Wires: red for the supply, black with a light edge for ground, and for the rest colours that
// tell the wires apart.
struct WireColour {
  std::string_view stroke;
  std::string_view edge;  // drawn under it, wider; empty for none
};
WireColour wireColour(const BreadboardPlan& plan, int node, std::vector<int>& order) {
  static constexpr std::array<std::string_view, 8> kColours{
      "#f97316", "#eab308", "#22c55e", "#3b82f6", "#a855f7", "#ec4899", "#14b8a6", "#84cc16"};
  const PlannedNode& kind = plan.nodes[static_cast<std::size_t>(node)];
  if (kind.ground) return {"#111827", "#e5e7eb"};
  if (kind.supply) return {"#ef4444", ""};
  auto at = std::find(order.begin(), order.end(), node);
  if (at == order.end()) at = order.insert(order.end(), node);
  return {kColours[static_cast<std::size_t>(at - order.begin()) % kColours.size()], ""};
}

// The breadboard: body, hole field, centre gap, rails, numbers and letters, `columns` wide.
void drawBreadboardItself(svg::Writer& out, int columns) {
  const double width = breadboardWidth(columns);
  out.open("defs");
  out.open("pattern", {attr("id", "bbh"), attr("x", kGridLeft), attr("y", kGridTop),
                       attr("width", kPitch), attr("height", kPitch),
                       attr("patternUnits", "userSpaceOnUse")});
  out.empty("rect", {attr("x", "6.75"), attr("y", "6.75"), attr("width", "4.5"),
                     attr("height", "4.5"), attr("fill", "#8f846c")});
  out.close("pattern");
  out.close("defs");
  // The breadboard: body, hole field, centre gap, rails, numbers and letters.
  out.empty("rect", {attr("x", 16), attr("y", kBreadboardTop), attr("width", width - 32),
                     attr("height", 326), attr("rx", 8), attr("fill", "#efe9dc"),
                     attr("stroke", "#cfc6b2"), attr("stroke-width", "2")});
  const double fieldWidth = kPitch * columns;
  for (double top : {73.0, kGridTop, 235.0, 343.0})
    out.empty("rect", {attr("x", kGridLeft), attr("y", top), attr("width", fieldWidth),
                       attr("height", top == 73.0 || top == 343.0 ? 2 * kPitch : 5 * kPitch),
                       attr("fill", "url(#bbh)")});
  out.empty("rect", {attr("x", kGridLeft), attr("y", 219), attr("width", fieldWidth),
                     attr("height", 14), attr("rx", 3), attr("fill", "#d9cfba")});
  for (const auto& [rail, lineY] :
       {std::pair{Rail::plusTop, 72.0}, std::pair{Rail::minusTop, 110.0},
        std::pair{Rail::minusBottom, 342.0}, std::pair{Rail::plusBottom, 380.0}}) {
    const bool plus = rail == Rail::plusTop || rail == Rail::plusBottom;
    const std::string_view colour = plus ? "#dc2626" : "#2563eb";
    out.empty("line", {attr("x1", kGridLeft), attr("y1", lineY), attr("x2", kGridLeft + fieldWidth),
                       attr("y2", lineY), attr("stroke", colour), attr("stroke-width", "2")});
    for (double x : {26.0, width - 26})
      out.element("text",
                  {attr("x", x), attr("y", railY(rail) + 4), attr("text-anchor", "middle"),
                   attr("fill", colour), attr("font-size", kFont), attr("font-weight", "bold")},
                  plus ? "+" : "−");
  }
  for (int row = 0; row < 10; ++row)
    for (double x : {26.0, width - 26})
      out.element("text",
                  {attr("x", x), attr("y", holeY(row) + 4), attr("text-anchor", "middle"),
                   attr("fill", "#8a7f66"), attr("font-size", kFont)},
                  std::string(1, static_cast<char>('a' + row)));
}

void leg(svg::Writer& out, Hole hole, double toX, double toY) {
  out.empty("line", {attr("x1", holeX(hole.column)), attr("y1", holeY(hole.row)), attr("x2", toX),
                     attr("y2", toY), attr("stroke", "#6b7280"), attr("stroke-width", "2")});
  out.empty("circle", {attr("cx", holeX(hole.column)), attr("cy", holeY(hole.row)),
                       attr("r", "2.5"), attr("fill", "#374151")});
}

void drawPart(svg::Writer& out, const PlacedPart& placed, const Circuit& c, base::Lang lang) {
  const CircuitPart& record = c.parts()[static_cast<std::size_t>(placed.part)];
  const Box box = bodyBox(placed);
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const std::string& kind = placed.kind;
  out.open("g", {attr("data-part", placed.part)});
  out.element("title", {},
              escape(partName(c, placed.part, lang)));
  if (kind != "lcd1602") {
    for (const auto& [terminal, hole] : placed.legs) leg(out, hole, cx, cy);
    for (const auto& [terminal, hole] : placed.alsoIn) leg(out, hole, cx, cy);
  }
  if (drawDoingPart(out, placed, c, box)) return out.close("g");
  const auto holeOf = [&](std::string_view terminal) {
    for (const auto& [name, hole] : placed.legs)
      if (name == terminal) return hole;
    return placed.legs.front().second;
  };
  const auto plusMark = [&](Hole hole, std::string_view colour) {
    out.element("text",
                {attr("x", holeX(hole.column)), attr("y", holeY(hole.row) - 6),
                 attr("text-anchor", "middle"), attr("fill", colour), attr("font-size", kFont),
                 attr("font-weight", "bold")},
                "+");
  };
  if (kind == "led") {
    // The long leg (anode) is drawn bent, as on a real LED, and marked +.
    const Hole anode = holeOf("anode");
    out.empty("path", {attr("d", "M" + n(holeX(anode.column)) + "," + n(holeY(anode.row)) + " l0,-6"),
                       attr("stroke", "#6b7280"), attr("stroke-width", "2"), attr("fill", "none")});
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 7),
                         attr("fill", ledFill(record)), attr("stroke", "#b91c1c"),
                         attr("stroke-width", "1.5"), attr("data-glow", "led")});
    plusMark(anode, "#dc2626");
  } else if (kind == "resistor") {
    out.empty("rect", {attr("x", box.x0), attr("y", cy - 5), attr("width", box.x1 - box.x0),
                       attr("height", 10), attr("rx", 4), attr("fill", "#e6cfa6"),
                       attr("stroke", "#b89b6a")});
    if (const auto colours = bands(c.value(placed.part)))
      for (std::size_t k = 0; k < 3; ++k) {
        const double x = box.x0 + 8 + 6 * static_cast<double>(k);
        out.empty("line", {attr("x1", x), attr("y1", cy - 5), attr("x2", x), attr("y2", cy + 5),
                           attr("stroke", (*colours)[k]), attr("stroke-width", "3")});
      }
  } else if (kind == "pushbutton") {
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", box.x1 - box.x0),
                       attr("height", box.y1 - box.y0), attr("rx", 4), attr("fill", "#1f2937"),
                       attr("stroke", "#9ca3af"), attr("stroke-width", "1.5")});
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 8), attr("fill", "#ef4444"),
                         attr("stroke", "#7f1d1d"), attr("stroke-width", "1.5")});
  } else if (kind == "photoresistor") {
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 8), attr("fill", "#fef3c7"),
                         attr("stroke", "#b45309"), attr("stroke-width", "1.5")});
    out.empty("path", {attr("d", "M" + n(cx - 5) + "," + n(cy) + " l2,-3 l2,6 l2,-6 l2,6 l2,-3"),
                       attr("stroke", "#b45309"), attr("stroke-width", "1.2"), attr("fill", "none")});
  } else if (kind == "capacitor") {
    out.empty("rect", {attr("x", cx - 7), attr("y", cy - 8), attr("width", 14), attr("height", 16),
                       attr("rx", 3), attr("fill", "#1d4ed8"), attr("stroke", "#1e3a8a")});
    plusMark(holeOf("pos"), "#1d4ed8");
  } else if (kind == "buzzer" || kind == "piezo") {
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 8), attr("fill", "#111827"),
                         attr("stroke", "#9ca3af"), attr("stroke-width", "1.5")});
    // A piezo shows its brass disc through the sound hole.
    if (kind == "piezo")
      out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 3), attr("fill", "#d4a017")});
    plusMark(holeOf("pos"), "#111827");
  } else if (kind == "potentiometer") {
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", box.x1 - box.x0),
                       attr("height", box.y1 - box.y0), attr("rx", 3), attr("fill", "#2563eb"),
                       attr("stroke", "#1e3a8a")});
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 5), attr("fill", "#e5e7eb")});
  } else {  // npn: the flat-faced black body of a small transistor
    out.empty("path", {attr("d", "M" + n(box.x0) + "," + n(box.y1) + " V" + n(cy) + " A" +
                                     n((box.x1 - box.x0) / 2) + "," + n(box.y1 - cy) + " 0 0 1 " +
                                     n(box.x1) + "," + n(cy) + " V" + n(box.y1) + " Z"),
                       attr("fill", "#1f2937"), attr("stroke", "#9ca3af")});
  }
  out.close("g");
}

struct Point {
  double x, y;
};

Point holePoint(Hole hole) { return {holeX(hole.column), holeY(hole.row)}; }

// ---- the board's headers ----

constexpr double kSlot = 10;       // the headers' pitch in the drawing
constexpr double kGroupGap = 16;

std::span<const BoardHeader> groupsOf(const Board& board) { return board.headers; }

double groupsWidth(const Board& board) {
  double width = 0;
  for (const BoardHeader& g : groupsOf(board)) width += kSlot * g.slots + kGroupGap;
  return width - kGroupGap;
}

// A pin the circuit wires to, where it is on the strip.
struct UsedPin {
  std::string pin;  // as the plan names it: a role, a real pin, "VCC", "GND"
  std::string label;
  Point at;
  // In a two-row header the upper row's wires leave between the lower row's pins, and the
  // lower row's leader lines come in between the upper row's.
  bool upperRow = false;
  bool lowerRow = false;
  double leaderX = 0;  // where the leader line comes down to the header
  double labelX = 0;   // the label's middle
  double labelWidth = 0;
};

struct HeaderStrip {
  double width = 0;
  double pinsY = 0;  // the upper row of pins
  double bottom = 0;
  std::vector<UsedPin> used;
};
constexpr double kLabelY = 36;  // the labels' row, above the headers
constexpr double kLabelGap = 8;

// Lays out the strip, at least `minWidth` wide: the used pins where they are on the headers,
// their labels in one row in the same order, apart from each other and as near their pins as
// that allows, so that no two leader lines cross.
HeaderStrip layoutStrip(const Circuit& c, const BreadboardPlan& plan, const Board& board,
                        double minWidth) {
  HeaderStrip strip;
  for (const PlannedWire& w : plan.wires) {
    if (w.from.kind != WireEnd::Kind::pin) continue;
    if (std::any_of(strip.used.begin(), strip.used.end(),
                    [&](const UsedPin& u) { return u.pin == w.from.pin; }))
      continue;
    // Labelled as printed beside the pin: "9 ~", "22", "A0", "GND".
    const BoardPin* real = resolvePin(board, w.from.pin == "VCC" ? c.supplyPin() : w.from.pin);
    UsedPin used{w.from.pin, real ? real->label : c.pinLabel(w.from.pin, board), {0, 0}};
    used.labelWidth = svg::textWidth(used.label, kFont);
    double x = 0;
    for (const BoardHeader& g : groupsOf(board)) {
      if (real != nullptr && g.header == real->header) {
        used.at = {x + kSlot * (real->place / g.rows) + kSlot / 2, kSlot * (real->place % g.rows)};
        used.upperRow = g.rows > 1 && real->place % g.rows == 0;
        used.lowerRow = g.rows > 1 && real->place % g.rows == 1;
      }
      x += kSlot * g.slots + kGroupGap;
    }
    strip.used.push_back(std::move(used));
  }
  double labels = 0;
  for (const UsedPin& u : strip.used) labels += u.labelWidth + kLabelGap;
  strip.width = std::max({minWidth, groupsWidth(board) + 64, labels + 48});
  const double left = (strip.width - groupsWidth(board)) / 2;
  strip.pinsY = kLabelY + 30;
  for (UsedPin& u : strip.used) {
    u.at.x += left;
    u.at.y += strip.pinsY;
    u.leaderX = u.at.x + (u.lowerRow ? kSlot / 2 : 0);
  }
  std::sort(strip.used.begin(), strip.used.end(),
            [](const UsedPin& a, const UsedPin& b) { return a.leaderX < b.leaderX; });
  // Pushed right past the one before, then back left of the one after and the edge.
  for (std::size_t i = 0; i < strip.used.size(); ++i) {
    UsedPin& u = strip.used[i];
    u.labelX = std::max(u.leaderX, 24 + u.labelWidth / 2);
    if (i > 0) {
      const UsedPin& before = strip.used[i - 1];
      u.labelX = std::max(u.labelX, before.labelX + (before.labelWidth + u.labelWidth) / 2 + kLabelGap);
    }
  }
  for (std::size_t i = strip.used.size(); i-- > 0;) {
    UsedPin& u = strip.used[i];
    const double limit = i + 1 < strip.used.size()
                             ? strip.used[i + 1].labelX -
                                   (strip.used[i + 1].labelWidth + u.labelWidth) / 2 - kLabelGap
                             : strip.width - 24 - u.labelWidth / 2;
    u.labelX = std::min(u.labelX, limit);
  }
  strip.bottom = strip.pinsY + 2 * kSlot + 14;
  return strip;
}

void drawStrip(svg::Writer& out, const HeaderStrip& strip, const Board& board) {
  out.empty("rect", {attr("x", 16), attr("y", 4), attr("width", strip.width - 32),
                     attr("height", strip.bottom - 4), attr("rx", 8), attr("fill", "#0e3a52"),
                     attr("stroke", "#38bdf8"), attr("stroke-width", "2")});
  out.element("text",
              {attr("x", strip.width / 2), attr("y", 20), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", kFont), attr("font-weight", "bold")},
              escape(base::asciiUpper(board.name)));
  double x = (strip.width - groupsWidth(board)) / 2;
  for (const BoardHeader& g : groupsOf(board)) {
    out.empty("rect", {attr("x", x - 1), attr("y", strip.pinsY - kSlot / 2 - 1),
                       attr("width", kSlot * g.slots + 2), attr("height", kSlot * g.rows + 2),
                       attr("rx", 2), attr("fill", "#111827")});
    for (int slot = 0; slot < g.slots; ++slot)
      for (int row = 0; row < g.rows; ++row)
        out.empty("rect", {attr("x", x + kSlot * slot + kSlot / 2 - 2),
                           attr("y", strip.pinsY + kSlot * row - 2), attr("width", 4),
                           attr("height", 4), attr("fill", "#6b7280")});
    if (!g.caption.empty())
      out.element("text",
                  {attr("x", x + kSlot * g.slots / 2), attr("y", strip.pinsY + 2 * kSlot + 8),
                   attr("text-anchor", "middle"), attr("fill", "#7dd3fc"), attr("font-size", kFont)},
                  escape(g.caption));
    x += kSlot * g.slots + kGroupGap;
  }
  for (const UsedPin& u : strip.used) {
    // Down from under the label to above its pin, then straight onto it (between the upper
    // row's pins for the lower row).
    std::string leader = "M" + n(u.labelX) + "," + n(kLabelY + 3) + " L" + n(u.leaderX) + "," +
                         n(strip.pinsY - 9) + " V" +
                         n(u.lowerRow ? u.at.y - kSlot / 2 : u.at.y);
    if (u.lowerRow) leader += " L" + n(u.at.x) + "," + n(u.at.y);
    out.empty("path", {attr("d", leader), attr("fill", "none"), attr("stroke", "#67e8f9"),
                       attr("stroke-width", "1")});
    out.element("text",
                {attr("x", u.labelX), attr("y", kLabelY), attr("text-anchor", "middle"),
                 attr("fill", "#67e8f9"), attr("font-size", kFont), attr("font-weight", "bold")},
                escape(u.label));
  }
}

// The pins' yellow heads, drawn over the wires that leave them.
void drawPinHeads(svg::Writer& out, const HeaderStrip& strip, Point shift) {
  for (const UsedPin& u : strip.used)
    out.empty("circle", {attr("cx", u.at.x - shift.x), attr("cy", u.at.y - shift.y), attr("r", 3.5),
                         attr("fill", "#fcd34d"), attr("data-pin", u.pin)});
}

std::string breadboard(const Circuit& c, const BreadboardPlan& plan, const Board& board,
                       base::Lang lang) {
  const int columns = plan.columns;
  const double boardWidth = breadboardWidth(columns);
  const HeaderStrip strip = layoutStrip(c, plan, board, boardWidth);
  const double width = strip.width;
  // The breadboard sits under the strip, with room between them for the wires to bend; it is
  // drawn in its own coordinates, moved into place.
  const Point shift{(width - boardWidth) / 2, strip.bottom + 40 - kBreadboardTop};
  // Below the breadboard: a display's screen, the parts beside it.
  double bottom = kBreadboardBottom;
  for (const PlacedPart& placed : plan.parts)
    bottom = std::max(bottom, bodyBox(placed).y1 + 12);
  svg::Writer out(width, shift.y + bottom);
  drawStrip(out, strip, board);
  out.open("g", {attr("transform", "translate(" + n(shift.x) + "," + n(shift.y) + ")")});
  drawBreadboardItself(out, columns);

  // Ground and supply run to their rails in columns no other wire uses, as near their pin as
  // that allows.
  std::vector<bool> busy(static_cast<std::size_t>(columns) + 1, false);
  for (const PlannedWire& w : plan.wires) {
    const bool holeToUpperRail = w.from.kind == WireEnd::Kind::hole &&
                                 w.to.kind == WireEnd::Kind::rail && w.from.hole.row < 5;
    if (holeToUpperRail) busy[static_cast<std::size_t>(w.from.hole.column)] = true;
    if (w.from.kind == WireEnd::Kind::pin && w.to.kind == WireEnd::Kind::hole)
      busy[static_cast<std::size_t>(w.to.hole.column)] = true;
  }
  const auto pinAt = [&](const std::string& pin) -> const UsedPin& {
    for (const UsedPin& u : strip.used)
      if (u.pin == pin) return u;
    return strip.used.front();
  };

  // A digit's wires run under it into its holes: it is drawn over them, so it stays in sight.
  const auto over = [](const PlacedPart& placed) { return placed.kind == "seven_segment"; };
  for (const PlacedPart& placed : plan.parts)
    if (!over(placed)) drawPart(out, placed, c, lang);

  std::vector<int> colourOrder;
  for (std::size_t i = 0; i < plan.wires.size(); ++i) {
    const PlannedWire& w = plan.wires[i];
    const WireColour colour = wireColour(plan, w.node, colourOrder);
    std::string d;
    Point a{}, b{};
    std::string_view stroke = colour.stroke;
    if (w.from.kind == WireEnd::Kind::part) {
      // From a part below the breadboard, up into its hole.
      const auto placed = std::find_if(plan.parts.begin(), plan.parts.end(),
                                       [&](const PlacedPart& p) { return p.part == w.from.part; });
      const auto [x, y] = besideEnd(*placed, w.from.terminal);
      a = {x, y};
      b = holePoint(w.to.hole);
      stroke = besideWireColour(placed->kind, w.from.terminal).value_or(stroke);
      d = "M" + n(a.x) + "," + n(a.y) + " C" + n(a.x) + "," + n(a.y - 40) + " " + n(b.x) + "," +
          n(b.y + 40) + " " + n(b.x) + "," + n(b.y);
    } else if (w.from.kind == WireEnd::Kind::pin) {
      // From the pin on the header, bending down onto the breadboard, then straight in.
      const UsedPin& from = pinAt(w.from.pin);
      a = {from.at.x - shift.x, from.at.y - shift.y};
      if (w.to.kind == WireEnd::Kind::hole) {
        b = holePoint(w.to.hole);
      } else {
        int column = 0;
        double nearest = 1e9;
        for (int col = 1; col <= columns; ++col)
          if (!busy[static_cast<std::size_t>(col)] && std::abs(holeX(col) - a.x) < nearest)
            column = col, nearest = std::abs(holeX(col) - a.x);
        if (column == 0) column = 1;
        busy[static_cast<std::size_t>(column)] = true;
        b = {holeX(column), railY(w.to.rail)};
      }
      d = "M" + n(a.x) + "," + n(a.y);
      Point bend = a;
      if (from.upperRow) {
        // Out between the lower row's pins first.
        bend = {a.x + kSlot / 2, a.y + kSlot};
        d += " L" + n(bend.x) + "," + n(bend.y);
      }
      const double land = kBreadboardTop - 6;
      const double mid = (bend.y + land) / 2;
      d += " C" + n(bend.x) + "," + n(mid) + " " + n(b.x) + "," + n(mid) + " " + n(b.x) + "," +
           n(land) + " V" + n(b.y);
    } else if (w.from.kind == WireEnd::Kind::rail) {
      // A rail to the rail on the other side, around the right end of the breadboard.
      a = {holeX(columns), railY(w.from.rail)};
      b = {holeX(columns), railY(w.to.rail)};
      d = "M" + n(a.x) + "," + n(a.y) + " C" + n(boardWidth - 6) + "," + n(a.y) + " " +
          n(boardWidth - 6) + "," + n(b.y) + " " + n(b.x) + "," + n(b.y);
    } else if (w.to.kind == WireEnd::Kind::rail) {
      a = holePoint(w.from.hole);
      b = {a.x, railY(w.to.rail)};
      d = "M" + n(a.x) + "," + n(a.y) + " V" + n(b.y);
    } else {
      // Hole to hole: an arch on the rail side.
      a = holePoint(w.from.hole);
      b = holePoint(w.to.hole);
      const bool upper = w.from.hole.row < 5;
      const double bend = (upper ? std::min(a.y, b.y) - 16 : std::max(a.y, b.y) + 16);
      d = "M" + n(a.x) + "," + n(a.y) + " Q" + n((a.x + b.x) / 2) + "," + n(bend) + " " +
          n(b.x) + "," + n(b.y);
    }
    out.open("g", {attr("data-wire", i)});
    if (!colour.edge.empty())
      out.empty("path", {attr("d", d), attr("fill", "none"), attr("stroke", colour.edge),
                         attr("stroke-width", "5.5"), attr("stroke-linecap", "round")});
    out.empty("path", {attr("d", d), attr("fill", "none"), attr("stroke", stroke),
                       attr("stroke-width", "3"), attr("stroke-linecap", "round")});
    for (const Point& end : {a, b})
      out.empty("circle", {attr("cx", end.x), attr("cy", end.y), attr("r", "3"),
                           attr("fill", stroke)});
    out.close("g");
  }
  for (const PlacedPart& placed : plan.parts)
    if (over(placed)) drawPart(out, placed, c, lang);
  drawPinHeads(out, strip, shift);
  // Column numbers last, on a halo of the board's colour, so a wire never hides one.
  for (int col = 1; col <= columns; ++col)
    for (double y : {124.0, 334.0})
      out.element("text",
                  {attr("x", holeX(col)), attr("y", y), attr("text-anchor", "middle"),
                   attr("fill", "#6f6550"), attr("font-size", kFont), attr("stroke", "#efe9dc"),
                   attr("stroke-width", "3"), attr("paint-order", "stroke")},
                  std::to_string(col));
  out.close("g");
  return out.finish();
}

}  // namespace

std::expected<std::string, std::string> renderBreadboard(const Json& circuit, const Board& board,
                                                         base::Lang lang) {
  auto c = drawable(circuit);
  if (!c) return std::unexpected(c.error());
  if (!*c) return emptyCircuitDrawing(board, lang);
  return renderBreadboard(**c, board, lang);
}

std::expected<std::string, std::string> renderBreadboard(const Circuit& circuit, const Board& board,
                                                         base::Lang lang) {
  const auto plan = planBreadboard(circuit, board);
  if (!plan) return std::unexpected(plan.error());
  return drawBreadboard(circuit, *plan, board, lang);
}

std::string drawBreadboard(const Circuit& circuit, const BreadboardPlan& plan, const Board& board,
                           base::Lang lang) {
  // A circuit with parts always has every part placed.
  if (plan.parts.empty()) return emptyCircuitDrawing(board, lang);
  return breadboard(circuit, plan, board, lang);
}

}  // namespace wirelet::curriculum
