#include "curriculum/circuit_life.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>


namespace wirelet::curriculum {

namespace {


struct Net {
  const Circuit& c;
  const CircuitNodes& nodes;

  std::vector<std::string> pinsOn(int node) const {
    std::vector<std::string> out;
    for (const auto& [pin, n] : nodes.ofPin)
      if (n == node) out.push_back(pin);
    return out;
  }
  // The nodes reachable from `node` through resistors, `node` first.
  std::vector<int> throughResistors(int node) const {
    std::vector<int> seen{node};
    std::deque<int> queue{node};
    while (!queue.empty()) {
      const int at = queue.front();
      queue.pop_front();
      for (std::size_t p = 0; p < c.parts().size(); ++p) {
        if (c.kind(static_cast<int>(p)) != "resistor") continue;
        const auto& ends = nodes.ofTerminal[p];
        for (std::size_t t = 0; t < ends.size(); ++t) {
          if (ends[t] != at) continue;
          const int other = ends[1 - t];
          if (std::find(seen.begin(), seen.end(), other) == seen.end()) {
            seen.push_back(other);
            queue.push_back(other);
          }
        }
      }
    }
    return seen;
  }
  // The levels `node` reaches through resistors: `rail` at `railLevel`, or a driving pin; the
  // highest (what drives an anode) or the lowest (what a cathode sinks to), if any.
  std::optional<double> reach(int node, const PinOutputs& pins, std::string_view rail,
                              double railLevel, bool highest) const {
    std::optional<double> best;
    for (int n : throughResistors(node))
      for (const std::string& pin : pinsOn(n)) {
        std::optional<double> level;
        if (pin == rail) level = railLevel;
        if (auto at = pins.find(pin); at != pins.end()) level = at->second;
        if (level && (!best || (highest ? *level > *best : *level < *best))) best = level;
      }
    return best;
  }
};

}  // namespace

std::vector<PartShow> showParts(const Circuit& c, const PinOutputs& pins) {
  const Net net{c, c.nodes()};
  std::vector<PartShow> shown;
  for (std::size_t p = 0; p < c.parts().size(); ++p) {
    const std::string kind = c.kind(static_cast<int>(p));
    if (kind != "led" && kind != "buzzer" && kind != "piezo") continue;
    const auto& ends = net.nodes.ofTerminal[p];  // anode/pos first, then cathode/neg
    const auto high = net.reach(ends[0], pins, "VCC", 1.0, true);
    const auto low = net.reach(ends[1], pins, "GND", 0.0, false);
    const double across = high && low ? std::clamp(*high - *low, 0.0, 1.0) : 0.0;
    PartShow show;
    show.part = static_cast<int>(p);
    if (kind == "led")
      show.glow = across;
    else
      show.sounding = across > 0;
    if (kind == "piezo")
      for (int n : net.throughResistors(ends[0]))
        for (const std::string& pin : net.pinsOn(n))
          if (pin != "VCC" && pin != "GND" && show.tonePin.empty()) show.tonePin = pin;
    shown.push_back(show);
  }
  return shown;
}

CircuitControls circuitControls(const Circuit& c) {
  CircuitControls controls;
  const Net net{c, c.nodes()};
  const auto signalPin = [&](int node) -> std::optional<std::string> {
    for (const std::string& pin : net.pinsOn(node))
      if (pin != "GND" && pin != "VCC") return pin;
    return std::nullopt;
  };
  for (std::size_t p = 0; p < c.parts().size(); ++p) {
    const std::string kind = c.kind(static_cast<int>(p));
    const auto& ends = net.nodes.ofTerminal[p];
    if (kind == "pushbutton") {
      for (std::size_t t = 0; t < 2; ++t) {
        const auto pin = signalPin(ends[t]);
        const auto rails = net.pinsOn(ends[1 - t]);
        const bool ground = std::count(rails.begin(), rails.end(), "GND") > 0;
        const bool supply = std::count(rails.begin(), rails.end(), "VCC") > 0;
        if (pin && (ground || supply)) {
          controls.buttons.push_back({static_cast<int>(p), *pin, supply && !ground});
          break;
        }
      }
    } else if (kind == "photoresistor" || kind == "potentiometer") {
      for (std::size_t t = 0; t < ends.size(); ++t)
        if (const auto pin = signalPin(ends[t]); pin == "ADC") {
          SliderControl slider{static_cast<int>(p), *pin, kind == "photoresistor" ? "light" : "knob"};
          // A light sensor to ground (a resistor up to the supply) reads lower as it gets
          // brighter; one to the supply reads higher.
          if (slider.kind == "light" && ends.size() == 2) {
            const auto rails = net.pinsOn(ends[1 - t]);
            slider.brightIsHigh = std::count(rails.begin(), rails.end(), "GND") == 0;
          }
          controls.sliders.push_back(std::move(slider));
          break;
        }
    }
  }
  return controls;
}

}  // namespace wirelet::curriculum
