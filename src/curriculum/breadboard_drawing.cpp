// The breadboard view: a half-size breadboard drawn as it looks, under a strip standing for the
// board's pin header, with every part and wire where `planBreadboard` puts it.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "curriculum/part_names.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

using namespace breadboard_geometry;
using svg::attr;
using svg::escape;

namespace {

constexpr int kWidth = 616;
constexpr int kHeight = 396;
constexpr int kFont = 12;
constexpr double kPinY = 44;       // the header's pins, where the board's wires start
constexpr double kGridLeft = 37;   // the hole pattern's origin, half a pitch before column 1
constexpr double kGridTop = 127;   // … and before row a; the rails sit on the same grid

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

void drawBoard(svg::Writer& out, const Board& board) {
  out.open("defs");
  out.open("pattern", {attr("id", "bbh"), attr("x", kGridLeft), attr("y", kGridTop),
                       attr("width", kPitch), attr("height", kPitch),
                       attr("patternUnits", "userSpaceOnUse")});
  out.empty("rect", {attr("x", "6.75"), attr("y", "6.75"), attr("width", "4.5"),
                     attr("height", "4.5"), attr("fill", "#8f846c")});
  out.close("pattern");
  out.close("defs");
  // The header the wires start from.
  out.empty("rect", {attr("x", 16), attr("y", 4), attr("width", kWidth - 32), attr("height", 46),
                     attr("rx", 8), attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"),
                     attr("stroke-width", "2")});
  out.element("text",
              {attr("x", kWidth / 2), attr("y", 20), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", kFont), attr("font-weight", "bold")},
              escape(base::asciiUpper(board.name)));
  // The breadboard: body, hole field, centre gap, rails, numbers and letters.
  out.empty("rect", {attr("x", 16), attr("y", 62), attr("width", kWidth - 32),
                     attr("height", 326), attr("rx", 8), attr("fill", "#efe9dc"),
                     attr("stroke", "#cfc6b2"), attr("stroke-width", "2")});
  const double fieldWidth = kPitch * kBreadboardColumns;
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
    for (double x : {26.0, static_cast<double>(kWidth - 26)})
      out.element("text",
                  {attr("x", x), attr("y", railY(rail) + 4), attr("text-anchor", "middle"),
                   attr("fill", colour), attr("font-size", kFont), attr("font-weight", "bold")},
                  plus ? "+" : "−");
  }
  for (int row = 0; row < 10; ++row)
    for (double x : {26.0, static_cast<double>(kWidth - 26)})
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
  for (const auto& [terminal, hole] : placed.legs) leg(out, hole, cx, cy);
  for (const auto& [terminal, hole] : placed.alsoIn) leg(out, hole, cx, cy);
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
  } else if (kind == "buzzer") {
    out.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 8), attr("fill", "#111827"),
                         attr("stroke", "#9ca3af"), attr("stroke-width", "1.5")});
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

std::string breadboard(const Circuit& c, const BreadboardPlan& plan, const Board& board,
                       base::Lang lang) {
  svg::Writer out(kWidth, kHeight);
  drawBoard(out, board);

  // The header's pins stand right above where their wires go, so every wire from the board
  // runs straight down; ground and supply drop to their rails in columns no other wire uses.
  std::vector<bool> busy(kBreadboardColumns + 1, false);
  for (const PlannedWire& w : plan.wires) {
    const bool holeToUpperRail = w.from.kind == WireEnd::Kind::hole &&
                                 w.to.kind == WireEnd::Kind::rail && w.from.hole.row < 5;
    if (holeToUpperRail) busy[static_cast<std::size_t>(w.from.hole.column)] = true;
    if (w.from.kind == WireEnd::Kind::pin && w.to.kind == WireEnd::Kind::hole)
      busy[static_cast<std::size_t>(w.to.hole.column)] = true;
  }
  struct HeaderPin {
    std::string pin;
    int column;
    int width;   // of its label
    double labelX = 0;
  };
  std::vector<HeaderPin> header;
  for (const PlannedWire& w : plan.wires) {
    if (w.from.kind != WireEnd::Kind::pin) continue;
    int column = 0;
    if (w.to.kind == WireEnd::Kind::hole) {
      column = w.to.hole.column;
    } else {
      for (int col = 1; col <= kBreadboardColumns && column == 0; ++col)
        if (!busy[static_cast<std::size_t>(col)]) column = col;
      if (column == 0) column = 1;
      busy[static_cast<std::size_t>(column)] = true;
    }
    header.push_back({w.from.pin, column, svg::textWidth(c.pinLabel(w.from.pin, board), kFont)});
  }
  std::stable_sort(header.begin(), header.end(),
                   [](const HeaderPin& a, const HeaderPin& b) { return a.column < b.column; });
  // Labels keep clear of each other and of the edges, each as near its pin as that allows.
  for (std::size_t i = 0; i < header.size(); ++i) {
    HeaderPin& h = header[i];
    h.labelX = std::max(holeX(h.column), 24.0 + h.width / 2.0);
    if (i > 0)
      h.labelX = std::max(h.labelX, header[i - 1].labelX + (header[i - 1].width + h.width) / 2.0 + 8);
  }
  for (std::size_t i = header.size(); i-- > 0;) {
    HeaderPin& h = header[i];
    const double limit = i + 1 < header.size()
                             ? header[i + 1].labelX - (header[i + 1].width + h.width) / 2.0 - 8
                             : kWidth - 24.0 - h.width / 2.0;
    h.labelX = std::min(h.labelX, limit);
  }
  const auto headerColumn = [&](const std::string& pin) {
    for (const HeaderPin& h : header)
      if (h.pin == pin) return h.column;
    return 1;
  };
  for (const HeaderPin& h : header) {
    const double x = holeX(h.column);
    if (std::abs(h.labelX - x) > 1)
      out.empty("line", {attr("x1", h.labelX), attr("y1", 38), attr("x2", x), attr("y2", kPinY),
                         attr("stroke", "#67e8f9"), attr("stroke-width", "1")});
    out.element("text",
                {attr("x", h.labelX), attr("y", 35), attr("text-anchor", "middle"),
                 attr("fill", "#67e8f9"), attr("font-size", kFont), attr("font-weight", "bold")},
                escape(c.pinLabel(h.pin, board)));
    out.empty("circle", {attr("cx", x), attr("cy", kPinY), attr("r", 4), attr("fill", "#fcd34d")});
  }

  for (const PlacedPart& placed : plan.parts) drawPart(out, placed, c, lang);

  std::vector<int> colourOrder;
  for (std::size_t i = 0; i < plan.wires.size(); ++i) {
    const PlannedWire& w = plan.wires[i];
    const WireColour colour = wireColour(plan, w.node, colourOrder);
    std::string d;
    Point a{}, b{};
    if (w.from.kind == WireEnd::Kind::pin) {
      // From the header straight down.
      a = {holeX(headerColumn(w.from.pin)), kPinY};
      b = w.to.kind == WireEnd::Kind::hole ? holePoint(w.to.hole) : Point{a.x, railY(w.to.rail)};
      d = "M" + n(a.x) + "," + n(a.y) + " V" + n(b.y);
    } else if (w.from.kind == WireEnd::Kind::rail) {
      // A rail to the rail on the other side, around the right end of the breadboard.
      a = {holeX(kBreadboardColumns), railY(w.from.rail)};
      b = {holeX(kBreadboardColumns), railY(w.to.rail)};
      d = "M" + n(a.x) + "," + n(a.y) + " C" + n(kWidth - 6.0) + "," + n(a.y) + " " +
          n(kWidth - 6.0) + "," + n(b.y) + " " + n(b.x) + "," + n(b.y);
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
    out.empty("path", {attr("d", d), attr("fill", "none"), attr("stroke", colour.stroke),
                       attr("stroke-width", "3"), attr("stroke-linecap", "round")});
    for (const Point& end : {a, b})
      out.empty("circle", {attr("cx", end.x), attr("cy", end.y), attr("r", "3"),
                           attr("fill", colour.stroke)});
    out.close("g");
  }
  // Column numbers last, on a halo of the board's colour, so a wire never hides one.
  for (int col = 1; col <= kBreadboardColumns; ++col)
    for (double y : {124.0, 334.0})
      out.element("text",
                  {attr("x", holeX(col)), attr("y", y), attr("text-anchor", "middle"),
                   attr("fill", "#6f6550"), attr("font-size", kFont), attr("stroke", "#efe9dc"),
                   attr("stroke-width", "3"), attr("paint-order", "stroke")},
                  std::to_string(col));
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
