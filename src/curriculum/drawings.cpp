#include "curriculum/drawings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/js_text.h"
#include "base/utf8.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

namespace {

using svg::attr;
using svg::escape;

constexpr std::string_view kNoWiringNote = "It's on the board — no wiring needed ✨";

using base::member;

std::string textOf(const Json* value, std::string_view fallback = "") {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Math.round: the nearest integer, halves upward.
double roundHalfUp(double value) {
  const double floor = std::floor(value);
  return value - floor >= 0.5 ? floor + 1 : floor;
}

std::string ledFill(const Json& part) {
  const std::string color = textOf(member(part, "color"));
  if (color == "green") return "#86efac";
  if (color == "blue") return "#93c5fd";
  if (color == "yellow") return "#fde68a";
  if (color == "white") return "#f1f5f9";
  return "#fca5a5";
}

// A validated circuit in the shape the layouts need.
struct Endpoint {
  std::optional<std::string> pin;  // a board pin, or
  int part = -1;                   // the part's index (-1: not in the list)
  std::string terminal;
};

struct Net {
  std::string role;
  std::vector<Endpoint> endpoints;
  bool hasPin(std::string_view pin) const {
    return std::any_of(endpoints.begin(), endpoints.end(),
                       [&](const Endpoint& e) { return e.pin == pin; });
  }
};

struct Circuit {
  std::vector<const Json*> parts;
  std::vector<Net> nets;
  std::vector<std::string> signalPins;  // used pins other than GND and VCC, first seen first
  bool gndUsed = false;
  bool vccUsed = false;

  std::string kind(int part) const { return textOf(member(*parts[part], "kind")); }
  std::string id(int part) const { return base::jsText(member(*parts[part], "id")); }
};

int partIndex(const std::vector<const Json*>& parts, const Json& id) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Json* own = member(*parts[i], "id");
    if (own != nullptr && *own == id) return static_cast<int>(i);
  }
  return -1;
}

Circuit readCircuit(const Json& record) {
  Circuit circuit;
  for (const Json& part : *member(record, "parts")) circuit.parts.push_back(&part);
  for (const Json& net : *member(record, "nets")) {
    Net read{textOf(member(net, "role")), {}};
    for (const Json& endpoint : *member(net, "endpoints")) {
      Endpoint e;
      if (const Json* pin = member(endpoint, "pin")) {
        e.pin = pin->get<std::string>();
        if (*e.pin == "GND")
          circuit.gndUsed = true;
        else if (*e.pin == "VCC")
          circuit.vccUsed = true;
        else if (std::find(circuit.signalPins.begin(), circuit.signalPins.end(), *e.pin) ==
                 circuit.signalPins.end())
          circuit.signalPins.push_back(*e.pin);
      } else {
        e.part = partIndex(circuit.parts, *member(endpoint, "part"));
        e.terminal = textOf(member(endpoint, "terminal"));
      }
      read.endpoints.push_back(std::move(e));
    }
    circuit.nets.push_back(std::move(read));
  }
  return circuit;
}

// The circuit when it may be drawn: it validates, or it has no parts at all.
std::expected<std::optional<Circuit>, std::string> drawable(const Json& record) {
  const Json* parts = member(record, "parts");
  if (parts != nullptr && parts->is_array() && parts->empty()) return std::nullopt;
  const ValidationResult check = validateCircuit(record);
  if (!check.ok) {
    std::string message = "the circuit cannot be drawn: ";
    for (std::size_t i = 0; i < check.errors.size(); ++i)
      message += (i ? "; " : "") + check.errors[i];
    return std::unexpected(message);
  }
  return readCircuit(record);
}

struct Point {
  double x, y;
};

void drawNet(svg::Writer& out, const std::vector<Point>& points, double trunkX,
             std::string_view colour) {
  double top = points.front().y, bottom = points.front().y;
  for (const Point& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  out.empty("line", {attr("x1", trunkX), attr("y1", top), attr("x2", trunkX), attr("y2", bottom),
                     attr("stroke", colour), attr("stroke-width", "2.5")});
  for (const Point& p : points)
    out.empty("path", {attr("d", "M" + svg::number(p.x) + "," + svg::number(p.y) + " H" +
                                     svg::number(trunkX)),
                       attr("fill", "none"), attr("stroke", colour), attr("stroke-width", "2.5")});
}

double meanX(const std::vector<Point>& points) {
  double sum = 0;
  for (const Point& p : points) sum += p.x;
  return roundHalfUp(sum / static_cast<double>(points.size()));
}

// What a part's box says before its value, in the schematic and on the breadboard (LEDs and
// resistors have glyphs of their own there).
struct KindLabel {
  std::string_view kind, schematic, breadboard;
};
constexpr std::array<KindLabel, 8> kKindLabels{{
    {"led", "LED", "led"},
    {"resistor", "", "resistor"},
    {"pushbutton", "button", "button"},
    {"photoresistor", "LDR", "LDR"},
    {"potentiometer", "pot", "pot"},
    {"capacitor", "cap", "cap"},
    {"npn", "NPN", "NPN"},
    {"buzzer", "buzzer", "buzz"},
}};

const KindLabel* kindLabel(std::string_view kind) {
  for (const KindLabel& label : kKindLabels)
    if (label.kind == kind) return &label;
  return nullptr;
}

// A net's colour: by its role, else by a rail pin on it, else the drawing's own fallback.
std::string_view netColour(const Net& net, std::string_view fallback) {
  if (net.role == "gnd") return "#1f2937";
  if (net.role == "vcc") return "#f87171";
  if (net.role == "pwm") return "#8b5cf6";
  if (net.role == "sense") return "#22d3ee";
  if (net.hasPin("GND")) return "#22c55e";
  if (net.hasPin("VCC")) return "#f87171";
  return fallback;
}

// ---- schematic ---------------------------------------------------------------------------

constexpr double kSchematicWidth = 460;
constexpr double kGndRailX = 436;
constexpr double kPinX = 60;
constexpr double kFirstRow = 56;
constexpr double kRowPitch = 64;
constexpr double kStackStep = 42;
constexpr double kVccRailY = 30;

std::string schematic(const Circuit& c, const Board& board) {
  const double signalCount = static_cast<double>(c.signalPins.size());
  const double height = std::max(
      190.0, kFirstRow + kRowPitch * std::max(signalCount, static_cast<double>(c.parts.size())));
  const auto rowOf = [&](const std::string& pin) {
    const auto at = std::find(c.signalPins.begin(), c.signalPins.end(), pin);
    return kFirstRow + kRowPitch * static_cast<double>(at - c.signalPins.begin());
  };
  const auto isSignal = [](const Endpoint& e) {
    return e.pin && *e.pin != "GND" && *e.pin != "VCC";
  };

  // Depth and row of each part, breadth first from the pins.
  std::vector<std::optional<std::pair<int, double>>> place(c.parts.size());
  std::deque<int> queue;
  for (const Net& net : c.nets) {
    const auto seed = std::find_if(net.endpoints.begin(), net.endpoints.end(), isSignal);
    if (seed == net.endpoints.end()) continue;
    for (const Endpoint& e : net.endpoints)
      if (e.part >= 0 && !place[e.part]) {
        place[e.part] = {1, rowOf(*seed->pin)};
        queue.push_back(e.part);
      }
  }
  while (!queue.empty()) {
    const int part = queue.front();
    queue.pop_front();
    const auto [depth, row] = *place[part];
    for (const Net& net : c.nets) {
      if (std::none_of(net.endpoints.begin(), net.endpoints.end(),
                       [&](const Endpoint& e) { return e.part == part; }))
        continue;
      for (const Endpoint& e : net.endpoints)
        if (e.part >= 0 && !place[e.part]) {
          place[e.part] = {depth + 1, row};
          queue.push_back(e.part);
        }
    }
  }
  double nextFreeRow = kFirstRow + kRowPitch * signalCount;
  for (auto& p : place)
    if (!p) {
      p = {1, nextFreeRow};
      nextFreeRow += kRowPitch;
    }

  std::vector<Point> centre(c.parts.size());
  std::map<std::pair<int, double>, int> slotCount;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const auto [depth, row] = *place[i];
    const int n = slotCount[{depth, row}]++;
    centre[i] = {100 + 104.0 * depth, row + kStackStep * n};
  }

  const double lastSignalRow = kFirstRow + kRowPitch * std::max(0.0, signalCount - 1);
  const auto pointOf = [&](const Endpoint& e) -> Point {
    if (e.pin) {
      if (*e.pin == "GND") return {kGndRailX, lastSignalRow + 8};
      if (*e.pin == "VCC") return {kPinX, kVccRailY};
      return {kPinX, rowOf(*e.pin)};
    }
    if (e.part < 0) return {230, height / 2};
    return centre[e.part];
  };

  svg::Writer out(kSchematicWidth, height);
  if (c.gndUsed) {
    out.empty("line",
              {attr("x1", kGndRailX), attr("y1", 36), attr("x2", kGndRailX),
               attr("y2", height - 24), attr("stroke", "#3b82f6"), attr("stroke-width", "3")});
    out.element("text",
                {attr("x", kGndRailX), attr("y", height - 10), attr("text-anchor", "middle"),
                 attr("fill", "#60a5fa"), attr("font-size", "10")},
                "GND");
  }
  if (c.vccUsed) {
    out.empty("line",
              {attr("x1", kPinX), attr("y1", kVccRailY), attr("x2", kGndRailX),
               attr("y2", kVccRailY), attr("stroke", "#f87171"), attr("stroke-width", "2.5")});
    out.element("text",
                {attr("x", 54), attr("y", 34), attr("text-anchor", "end"), attr("fill", "#fca5a5"),
                 attr("font-size", "10")},
                escape(board.vcc));
  }
  for (const Net& net : c.nets) {
    if (net.endpoints.empty()) continue;
    std::vector<Point> points;
    for (const Endpoint& e : net.endpoints) points.push_back(pointOf(e));
    drawNet(out, points, meanX(points), netColour(net, "#8b5cf6"));
  }
  for (const std::string& pin : c.signalPins) {
    const double y = rowOf(pin);
    out.empty("rect", {attr("x", 14), attr("y", y - 12), attr("width", 44), attr("height", 24),
                       attr("rx", 5), attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"),
                       attr("stroke-width", "1.5")});
    out.element("text",
                {attr("x", 36), attr("y", y + 4), attr("text-anchor", "middle"),
                 attr("fill", "#7dd3fc"), attr("font-size", "10"), attr("font-weight", "bold")},
                escape(pinLabel(pin, board)));
    out.empty("circle", {attr("cx", kPinX), attr("cy", y), attr("r", 4), attr("fill", "#fcd34d")});
  }
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const Json& part = *c.parts[i];
    const std::string kind = c.kind(static_cast<int>(i));
    const bool led = kind == "led";
    const KindLabel* known = kindLabel(kind);
    std::string label(known ? known->schematic : "");
    if (const Json* value = member(part, "value"); base::jsTruthy(value))
      label += (label.empty() ? "" : " ") + base::jsText(value);
    if (label.empty()) label = kind;
    const auto [x, y] = centre[i];
    out.open("g");
    out.empty("rect", {attr("x", x - 39), attr("y", y - 17), attr("width", 78), attr("height", 34),
                       attr("rx", 6), attr("fill", led ? ledFill(part) : "#e6cfa6"),
                       attr("stroke", led ? "#ef4444" : "#b89b6a"), attr("stroke-width", "2")});
    out.element("text",
                {attr("x", x), attr("y", y + 4), attr("text-anchor", "middle"),
                 attr("fill", "#3a2f17"), attr("font-size", "10"), attr("font-weight", "bold")},
                escape(label));
    out.element("text",
                {attr("x", x), attr("y", y - 21), attr("text-anchor", "middle"),
                 attr("fill", "#7a6c4f"), attr("font-size", "8")},
                escape(c.id(static_cast<int>(i))));
    out.close("g");
  }
  return out.finish();
}

// ---- breadboard --------------------------------------------------------------------------

constexpr double kBoardPinY = 64;
constexpr double kSupplyRailY = 100;
constexpr double kUpperRowY = 130;
constexpr double kLowerRowY = 218;
constexpr double kGroundRailY = 242;
constexpr double kBodyY = 174;

std::string breadboard(const Circuit& c, const Board& board) {
  const std::size_t k = c.signalPins.size();
  const double pinStep = 320.0 / static_cast<double>(std::max<std::size_t>(1, k > 0 ? k - 1 : 0));
  const auto pinX = [&](const std::string& pin) {
    const auto i = std::find(c.signalPins.begin(), c.signalPins.end(), pin) - c.signalPins.begin();
    return 70 + static_cast<double>(i) * pinStep;
  };
  const double pitch = 340.0 / static_cast<double>(std::max<std::size_t>(1, c.parts.size()));
  const auto partX = [&](int i) { return 80 + static_cast<double>(i) * pitch + pitch / 2; };

  const auto terminalPoint = [&](const Endpoint& e) -> Point {
    if (e.part < 0) return {230, kLowerRowY};
    const double x = partX(e.part);
    const auto terminals = terminalsOf(c.kind(e.part));
    if (!terminals || terminals->size() <= 2) {
      const bool first = terminals && !terminals->empty() && (*terminals)[0] == e.terminal;
      return {x, first ? kUpperRowY : kLowerRowY};
    }
    const auto found = std::find(terminals->begin(), terminals->end(), e.terminal);
    const double i =
        found == terminals->end() ? -1 : static_cast<double>(found - terminals->begin());
    return {x + (i - 1) * 14, i == 1 ? kLowerRowY : kUpperRowY};
  };

  svg::Writer out(460, 278);
  out.open("defs");
  out.open("pattern", {attr("id", "bbm"), attr("width", "16"), attr("height", "16"),
                       attr("patternUnits", "userSpaceOnUse")});
  out.empty("circle", {attr("cx", "5"), attr("cy", "5"), attr("r", "2"), attr("fill", "#d8cbb0")});
  out.close("pattern");
  out.close("defs");
  out.empty("rect",
            {attr("x", 34), attr("y", 14), attr("width", 392), attr("height", 50), attr("rx", 9),
             attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", "2")});
  out.element("text",
              {attr("x", 230), attr("y", 30), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", "11"), attr("font-weight", "bold")},
              escape(base::asciiUpper(board.name)));
  for (const std::string& pin : c.signalPins) {
    const double x = pinX(pin);
    out.element("text",
                {attr("x", x), attr("y", 48), attr("text-anchor", "middle"),
                 attr("fill", "#67e8f9"), attr("font-size", "9"), attr("font-weight", "bold")},
                escape(pinLabel(pin, board)));
    out.empty("circle",
              {attr("cx", x), attr("cy", kBoardPinY), attr("r", 4), attr("fill", "#fcd34d")});
  }
  out.empty("rect",
            {attr("x", 34), attr("y", 86), attr("width", 392), attr("height", 174), attr("rx", 8),
             attr("fill", "#efe9dc"), attr("stroke", "#cfc6b2"), attr("stroke-width", "2")});
  out.empty("rect", {attr("x", 46), attr("y", 96), attr("width", 368), attr("height", 152),
                     attr("fill", "url(#bbm)")});
  if (c.gndUsed) {
    out.empty("line",
              {attr("x1", 56), attr("y1", kGroundRailY), attr("x2", 404), attr("y2", kGroundRailY),
               attr("stroke", "#3b82f6"), attr("stroke-width", "3")});
    out.element("text",
                {attr("x", 410), attr("y", 246), attr("fill", "#60a5fa"), attr("font-size", "10")},
                "−");
  }
  if (c.vccUsed) {
    out.empty("line",
              {attr("x1", 56), attr("y1", kSupplyRailY), attr("x2", 404), attr("y2", kSupplyRailY),
               attr("stroke", "#f87171"), attr("stroke-width", "3")});
    out.element("text",
                {attr("x", 410), attr("y", 104), attr("fill", "#fca5a5"), attr("font-size", "10")},
                "+");
  }
  for (const Net& net : c.nets) {
    std::vector<Point> points;
    for (const Endpoint& e : net.endpoints) {
      if (e.pin == "GND" || e.pin == "VCC") continue;
      points.push_back(e.pin ? Point{pinX(*e.pin), kBoardPinY} : terminalPoint(e));
    }
    const double trunkX = points.empty() ? 230 : meanX(points);
    for (const Endpoint& e : net.endpoints) {
      if (e.pin == "GND") points.push_back({trunkX, kGroundRailY});
      if (e.pin == "VCC") points.push_back({trunkX, kSupplyRailY});
    }
    if (points.empty()) continue;
    drawNet(out, points, trunkX, netColour(net, "#f97316"));
  }
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const Json& part = *c.parts[i];
    const std::string kind = c.kind(static_cast<int>(i));
    const double x = partX(static_cast<int>(i));
    const Json* value = member(part, "value");
    const std::string valueText = base::jsTruthy(value) ? base::jsText(value) : "";
    out.open("g");
    if (kind == "led") {
      out.empty("circle",
                {attr("cx", x), attr("cy", kBodyY), attr("r", 11), attr("fill", ledFill(part)),
                 attr("stroke", "#ef4444"), attr("stroke-width", "2")});
      out.element("text",
                  {attr("x", x - 13), attr("y", 134), attr("fill", "#ef4444"),
                   attr("font-size", "10"), attr("font-weight", "bold")},
                  "+");
    } else if (kind == "resistor") {
      out.empty("rect", {attr("x", x - 7), attr("y", 158), attr("width", 14), attr("height", 32),
                         attr("rx", 3), attr("fill", "#e6cfa6"), attr("stroke", "#b89b6a")});
      for (const auto& [y, colour] :
           {std::pair{165, "#dc2626"}, std::pair{171, "#dc2626"}, std::pair{177, "#92400e"}})
        out.empty("line", {attr("x1", x - 7), attr("y1", y), attr("x2", x + 7), attr("y2", y),
                           attr("stroke", colour), attr("stroke-width", "2")});
      out.element(
          "text",
          {attr("x", x + 12), attr("y", kBodyY), attr("fill", "#7a6c4f"), attr("font-size", "8")},
          escape(valueText));
    } else {
      const KindLabel* known = kindLabel(kind);
      std::string label(known ? known->breadboard : std::string_view(kind));
      if (!valueText.empty()) label += " " + valueText;
      out.empty("rect", {attr("x", x - 24), attr("y", 160), attr("width", 48), attr("height", 28),
                         attr("rx", 5), attr("fill", "#cbd5e1"), attr("stroke", "#64748b"),
                         attr("stroke-width", "1.5")});
      out.element("text",
                  {attr("x", x), attr("y", 178), attr("text-anchor", "middle"),
                   attr("fill", "#1e293b"), attr("font-size", "9"), attr("font-weight", "bold")},
                  escape(label));
    }
    if (kind != "resistor")
      out.element("text",
                  {attr("x", x), attr("y", 232), attr("text-anchor", "middle"),
                   attr("fill", "#7a6c4f"), attr("font-size", "8")},
                  escape(c.id(static_cast<int>(i))));
    out.close("g");
  }
  return out.finish();
}

}  // namespace

std::string emptyCircuitDrawing(const Board& board) {
  svg::Writer out(460, 150);
  out.empty("rect",
            {attr("x", 60), attr("y", 22), attr("width", 320), attr("height", 100), attr("rx", 14),
             attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", "2")});
  out.element("text",
              {attr("x", 220), attr("y", 46), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", "12"), attr("font-weight", "bold")},
              escape(base::asciiUpper(board.name)));
  out.empty("circle", {attr("cx", 290), attr("cy", 82), attr("r", 9), attr("fill", "#fde68a"),
                       attr("stroke", "#f59e0b"), attr("stroke-width", "2")});
  out.element("text",
              {attr("x", 290), attr("y", 64), attr("text-anchor", "middle"),
               attr("fill", "#67e8f9"), attr("font-size", "11"), attr("font-weight", "bold")},
              escape(board.labels.led));
  out.element("text",
              {attr("x", 220), attr("y", 138), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", "11")},
              kNoWiringNote);
  return out.finish();
}

std::expected<std::string, std::string> renderSchematic(const Json& circuit, const Board& board) {
  auto c = drawable(circuit);
  if (!c) return std::unexpected(c.error());
  if (!*c) return emptyCircuitDrawing(board);
  return schematic(**c, board);
}

std::expected<std::string, std::string> renderBreadboard(const Json& circuit, const Board& board) {
  auto c = drawable(circuit);
  if (!c) return std::unexpected(c.error());
  if (!*c) return emptyCircuitDrawing(board);
  return breadboard(**c, board);
}

}  // namespace wirelet::curriculum
