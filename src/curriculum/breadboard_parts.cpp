#include "curriculum/breadboard_parts.h"

#include <algorithm>
#include <array>
#include <string>

namespace wirelet::curriculum {

using namespace breadboard_geometry;
using svg::attr;

namespace {

std::string n(double value) { return svg::number(value); }

// A 7-segment digit's segments within a digit `w` wide and `h` high from (x, y): each a bar.
void drawSegments(svg::Writer& out, double x, double y, double w, double h) {
  const double t = 4;  // a segment's thickness
  const double half = h / 2;
  struct Bar {
    std::string_view name;
    double x0, y0, x1, y1;
  };
  const std::array<Bar, 7> bars{{
      {"a", x + t, y, x + w - t, y + t},
      {"b", x + w - t, y + t, x + w, y + half - 1},
      {"c", x + w - t, y + half + 1, x + w, y + h - t},
      {"d", x + t, y + h - t, x + w - t, y + h},
      {"e", x, y + half + 1, x + t, y + h - t},
      {"f", x, y + t, x + t, y + half - 1},
      {"g", x + t, y + half - t / 2, x + w - t, y + half + t / 2},
  }};
  for (const Bar& bar : bars)
    out.empty("rect", {attr("x", bar.x0), attr("y", bar.y0), attr("width", bar.x1 - bar.x0),
                       attr("height", bar.y1 - bar.y0), attr("rx", 1.5), attr("fill", "#4b1d1d"),
                       attr("data-segment", bar.name)});
  out.empty("circle", {attr("cx", x + w + 5), attr("cy", y + h - 2), attr("r", 2.5),
                       attr("fill", "#4b1d1d"), attr("data-segment", "dp")});
}

}  // namespace

bool drawDoingPart(svg::Writer& out, const PlacedPart& placed, const Circuit& c, const Box& box) {
  const std::string& kind = placed.kind;
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const double width = box.x1 - box.x0, height = box.y1 - box.y0;
  const bool anode = c.value(placed.part) == "common anode";
  if (kind == "rgb_led") {
    // A milky dome that takes the colour its three channels mix.
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", width),
                       attr("height", height), attr("rx", 7), attr("fill", "#eef2f7"),
                       attr("stroke", "#94a3b8"), attr("stroke-width", "1.5"),
                       attr("data-glow", "rgb"), attr("data-common", anode ? "anode" : "cathode")});
    return true;
  }
  if (kind == "seven_segment") {
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", width),
                       attr("height", height), attr("rx", 3), attr("fill", "#1f2937"),
                       attr("stroke", "#6b7280"), attr("stroke-width", "1.5"),
                       attr("data-common", anode ? "anode" : "cathode")});
    drawSegments(out, cx - 14, box.y0 + 8, 24, height - 16);
    return true;
  }
  if (kind == "lcd1602") {
    // The module's board, its screen with two lines of sixteen characters, and the pins up to
    // row j.
    for (const auto& [terminal, hole] : placed.legs)
      out.empty("line", {attr("x1", holeX(hole.column)), attr("y1", holeY(hole.row)),
                         attr("x2", holeX(hole.column)), attr("y2", box.y0 + 6),
                         attr("stroke", "#9ca3af"), attr("stroke-width", "2")});
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", width),
                       attr("height", height), attr("rx", 4), attr("fill", "#166534"),
                       attr("stroke", "#14532d"), attr("stroke-width", "1.5")});
    out.empty("rect", {attr("x", box.x0 + 14), attr("y", box.y0 + 16), attr("width", width - 28),
                       attr("height", height - 30), attr("rx", 3), attr("fill", "#65a30d"),
                       attr("stroke", "#1a2e05"), attr("stroke-width", "3"),
                       attr("data-lcd-screen", "")});
    for (int line = 0; line < 2; ++line)
      out.element("text",
                  {attr("x", cx), attr("y", box.y0 + 42 + 26 * line), attr("text-anchor", "middle"),
                   attr("fill", "#1a2e05"), attr("font-size", 18), attr("xml:space", "preserve"),
                   attr("data-lcd-line", line)},
                  "");
    return true;
  }
  if (kind == "diode") {
    // A black body, the silver band at its cathode end.
    out.empty("rect", {attr("x", box.x0), attr("y", cy - 5), attr("width", width),
                       attr("height", 10), attr("rx", 3), attr("fill", "#111827")});
    double bandX = box.x1 - 8;
    for (const auto& [terminal, hole] : placed.legs)
      if (terminal == "cathode" && holeX(hole.column) < cx) bandX = box.x0 + 4;
    out.empty("rect", {attr("x", bandX), attr("y", cy - 5), attr("width", 4), attr("height", 10),
                       attr("fill", "#d1d5db")});
    return true;
  }
  if (kind == "servo") {
    // The blue case, the round hub, and the white horn pointing where the angle says (drawn at
    // 90°, straight up; the page turns it).
    const double hubX = box.x0 + 30, hubY = box.y0 + 25;
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0 + 6), attr("width", width),
                       attr("height", height - 6), attr("rx", 4), attr("fill", "#2563eb"),
                       attr("stroke", "#1e3a8a"), attr("stroke-width", "1.5")});
    out.empty("circle", {attr("cx", hubX), attr("cy", hubY), attr("r", 8), attr("fill", "#f8fafc"),
                         attr("stroke", "#94a3b8")});
    out.open("g", {attr("data-servo-horn", ""), attr("data-cx", hubX), attr("data-cy", hubY)});
    out.empty("path", {attr("d", "M" + n(hubX - 4) + "," + n(hubY) + " L" + n(hubX - 2) + "," +
                                     n(hubY - 17) + " L" + n(hubX + 2) + "," + n(hubY - 17) +
                                     " L" + n(hubX + 4) + "," + n(hubY) + " Z"),
                       attr("fill", "#f8fafc"), attr("stroke", "#64748b")});
    out.close("g");
    out.empty("circle", {attr("cx", hubX), attr("cy", hubY), attr("r", 2.5), attr("fill", "#64748b")});
    return true;
  }
  if (kind == "motor") {
    // The metal can seen from its end, and a fan on its shaft that the page spins.
    out.empty("circle", {attr("cx", cx), attr("cy", cy + 3), attr("r", 24), attr("fill", "#cbd5e1"),
                         attr("stroke", "#64748b"), attr("stroke-width", "2")});
    out.open("g", {attr("data-motor-rotor", ""), attr("data-cx", cx), attr("data-cy", cy + 3)});
    for (int blade = 0; blade < 3; ++blade)
      out.empty("ellipse", {attr("cx", cx), attr("cy", cy + 3 - 11), attr("rx", 5), attr("ry", 11),
                            attr("fill", "#f97316"), attr("opacity", "0.9"),
                            attr("transform", "rotate(" + std::to_string(120 * blade) + " " + n(cx) +
                                                  " " + n(cy + 3) + ")")});
    out.close("g");
    out.empty("circle", {attr("cx", cx), attr("cy", cy + 3), attr("r", 3), attr("fill", "#334155")});
    return true;
  }
  if (kind == "slide_switch") {
    // A black case and its white slider, at a's end until the page moves it.
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0), attr("width", width), attr("height", height),
                       attr("rx", 2), attr("fill", "#1f2937")});
    out.empty("rect", {attr("x", box.x0 + 4), attr("y", box.y0 + 3), attr("width", width / 2 - 4),
                       attr("height", height - 6), attr("rx", 2), attr("fill", "#f8fafc"),
                       attr("data-switch", "a"), attr("data-travel", width / 2 - 4)});
    return true;
  }
  if (kind == "tilt_switch") {
    // A metal can with the ball inside, which the page rolls when it is tilted.
    out.empty("rect", {attr("x", box.x0), attr("y", cy - 6), attr("width", width), attr("height", 12),
                       attr("rx", 6), attr("fill", "#cbd5e1"), attr("stroke", "#64748b")});
    out.empty("circle", {attr("cx", box.x0 + 7), attr("cy", cy), attr("r", 4), attr("fill", "#475569"),
                         attr("data-tilt", ""), attr("data-travel", width - 14)});
    return true;
  }
  if (kind == "tmp36" || kind == "pir") {
    // A temperature sensor's black flat-faced body; a motion sensor's white dome.
    const bool pir = kind == "pir";
    out.empty("path", {attr("d", "M" + n(box.x0) + "," + n(box.y1) + " V" + n(cy) + " A" + n(width / 2) +
                                     "," + n(box.y1 - cy) + " 0 0 1 " + n(box.x1) + "," + n(cy) + " V" +
                                     n(box.y1) + " Z"),
                       attr("fill", pir ? "#f8fafc" : "#1f2937"), attr("stroke", "#9ca3af"),
                       attr(pir ? "data-pir" : "data-thermometer", "")});
    return true;
  }
  if (kind == "ultrasonic") {
    // The blue board and its two silver "eyes".
    out.empty("rect", {attr("x", box.x0 - 6), attr("y", box.y0 - 6), attr("width", width + 12),
                       attr("height", height + 6), attr("rx", 2), attr("fill", "#1d4ed8")});
    for (double x : {box.x0 + width * 0.25, box.x0 + width * 0.75})
      out.empty("circle", {attr("cx", x), attr("cy", cy - 3), attr("r", 9), attr("fill", "#d1d5db"),
                           attr("stroke", "#6b7280"), attr("stroke-width", "2")});
    return true;
  }
  if (kind == "led_matrix") {
    // The module's red board and its 8×8 dots, which the page lights row by row; low enough that
    // the wires' ends in the row above stay in sight.
    const double side = std::min(width + 12, 48.0);
    const double x0 = cx - side / 2, y0 = box.y1 - side;
    out.empty("rect", {attr("x", x0), attr("y", y0), attr("width", side), attr("height", side), attr("rx", 2),
                       attr("fill", "#991b1b"), attr("data-matrix", "")});
    const double pitch = (side - 8) / 8;
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column)
        out.empty("circle", {attr("cx", x0 + 4 + pitch * (column + 0.5)), attr("cy", y0 + 4 + pitch * (row + 0.5)),
                             attr("r", pitch * 0.36), attr("fill", "#450a0a"),
                             attr("data-dot", std::to_string(row * 8 + column))});
    return true;
  }
  if (kind == "joystick") {
    // The black board and its grey knob, which the page moves with the stick.
    out.empty("rect", {attr("x", box.x0), attr("y", box.y0 - 10), attr("width", width),
                       attr("height", height + 10), attr("rx", 3), attr("fill", "#111827")});
    out.empty("circle", {attr("cx", cx), attr("cy", cy - 5), attr("r", 8), attr("fill", "#6b7280"),
                         attr("stroke", "#d1d5db"), attr("data-joystick-knob", ""),
                         attr("data-cx", cx), attr("data-cy", cy - 5)});
    return true;
  }
  return false;
}

std::optional<std::string_view> besideWireColour(std::string_view kind, std::string_view terminal) {
  if (kind == "servo")
    return terminal == "signal" ? "#f97316" : terminal == "vplus" ? "#dc2626" : "#78350f";
  if (kind == "motor") return terminal == "a" ? "#dc2626" : "#111827";
  return std::nullopt;
}

}  // namespace wirelet::curriculum
