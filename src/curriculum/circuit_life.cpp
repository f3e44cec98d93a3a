/*
 * Works out how a circuit behaves on the virtual board from its wiring alone, without computing
 * currents. One half takes the levels that pins drive, from 0 to 1, and derives what each part
 * shows; the other finds which pins each button, slider, switch or echo sensor feeds. Both walk
 * the parts in order and ask the circuit's nodes which pins touch a leg, relying on the supply
 * being called "VCC" and ground "GND". Small conversions between control positions, physical
 * values and readings complete it, and nothing is remembered between calls.
 */
#include "curriculum/circuit_life.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "curriculum/part_rules.h"


namespace wirelet::curriculum {

namespace {


struct Net {
  const Circuit& c;
  const CircuitNodes& nodes;

  // Several pins can share a node; they come in the order the circuit first used them, and
  // `signalPin` below takes the first that fits.
  std::vector<std::string> pinsOn(int node) const {
    std::vector<std::string> out;
    for (const auto& [pin, n] : nodes.ofPin)
      if (n == node) out.push_back(pin);
    return out;
  }
  // The levels `node` reaches through resistors: `rail` at `railLevel`, or a driving pin; the
  // highest (what drives an anode) or the lowest (what a cathode sinks to), if any.
  std::optional<double> reach(int node, const PinOutputs& pins, std::string_view rail,
                              double railLevel, bool highest) const {
    // Stays empty when nothing drives the node, which callers must tell apart from a level of 0.
    std::optional<double> best;
    for (int n : curriculum::throughResistors(c, node))
      for (const std::string& pin : pinsOn(n)) {
        std::optional<double> level;
        // An entry in `pins` replaces the rail level set just before. The opposite rail is not
        // considered unless `pins` holds it: a search for "VCC" passes over GND.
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
  // How much lights across from `high` to `low`, 0–1.
  const auto across = [&](int high, int low) {
    // Both ends must be driven, so a part with one loose leg stays dark. A pin at 0.6 against
    // ground gives 0.6, and a part wired backwards gives a negative difference that is clamped to
    // 0.
    const auto top = net.reach(high, pins, "VCC", 1.0, true);
    const auto bottom = net.reach(low, pins, "GND", 0.0, false);
    return top && bottom ? std::clamp(*top - *bottom, 0.0, 1.0) : 0.0;
  };
  // How low `node` is pulled: through resistors, or by a transistor whose collector it is, as
  // far as its base is driven.
  const auto pulledTo = [&](int node) {
    // A node that nothing pulls down counts as 1.0, fully high.
    double low = net.reach(node, pins, "GND", 0.0, false).value_or(1.0);
    for (std::size_t p = 0; p < c.parts().size(); ++p) {
      if (c.kind(static_cast<int>(p)) != "npn") continue;
      const auto& ends = net.nodes.ofTerminal[p];  // base, collector, emitter
      // The transistor counts only if its emitter reaches level 0; an unconnected emitter is taken
      // as 1.0 and rules it out.
      if (ends[1] != node || net.reach(ends[2], pins, "GND", 0.0, false).value_or(1.0) > 0) continue;
      // The harder the base is driven, the lower the collector: a base at 0.25 gives 0.75. With
      // several transistors on the node the lowest result wins, and an undriven base changes
      // nothing.
      low = std::min(low, 1.0 - net.reach(ends[0], pins, "VCC", 1.0, true).value_or(0.0));
    }
    return low;
  };
  std::vector<PartShow> shown;
  for (std::size_t p = 0; p < c.parts().size(); ++p) {
    const int part = static_cast<int>(p);
    const PartKind* entry = findPartKind(c.kind(part));
    if (entry == nullptr) continue;
    const std::string_view shows = entry->shows;
    const auto& ends = net.nodes.ofTerminal[p];  // anode/pos first, then cathode/neg
    PartShow show;
    show.part = part;
    if (shows == "glow") {
      show.glow = across(ends[0], ends[1]);
    } else if (shows == "sound" || shows == "pitch") {
      // Any positive difference counts as sounding; its size is not kept.
      show.sounding = across(ends[0], ends[1]) > 0;
    } else if (entry->common) {
      // The text must match exactly; any other value, or none, is treated as common cathode.
      const bool anode = c.value(part) == "common anode";
      const int common = c.node(part, "common");
      const auto lit = [&](std::string_view terminal) {
        const int leg = c.node(part, terminal);
        // The shared leg is the high side for a common anode, so a low pin lights the colour: red
        // at 0.25 against a supply of 1 gives 0.75.
        return anode ? across(common, leg) : across(leg, common);
      };
      if (shows == "rgb") {
        show.rgb = {lit("red"), lit("green"), lit("blue")};
      } else {
        // Names are appended in the kind's terminal order, which need not be alphabetical;
        // `digitShown` sorts them itself.
        for (std::string_view segment : c.parts()[p].terminals)
          if (segment != "common" && lit(segment) > 0) show.segments += segment;
      }
    } else if (shows == "speed") {
      const auto high = [&](int node) { return net.reach(node, pins, "VCC", 1.0, true).value_or(0.0); };
      // Tries both directions and keeps the stronger, so the legs may be swapped. One leg on the
      // supply and the other on the collector of a transistor with its base at 0.5 gives 1 − 0.5 =
      // 0.5.
      show.speed = std::clamp(std::max(high(ends[0]) - pulledTo(ends[1]), high(ends[1]) - pulledTo(ends[0])),
                              0.0, 1.0);
    } else {
      // Kinds that show something else, or nothing, get no entry, so the result can be shorter
      // than the parts list; `show.part` says which part an entry belongs to.
      continue;
    }
    shown.push_back(show);
  }
  return shown;
}

// Converts to volts on a 5 V scale, then to 0–1023. A temperature of 20 gives 0.7 V and reads 143;
// a light value of 0.25 on a sensor that falls with brightness gives 3.75 V and reads 767.
int sliderReading(const SliderControl& slider, double value) {
  double volts = 5 * value;
  if (slider.kind == "temperature") volts = 0.5 + 0.01 * value;
  if (slider.kind == "light" && !slider.brightIsHigh) volts = 5 * (1 - value);
  return static_cast<int>(std::lround(std::clamp(volts / 5 * 1023, 0.0, 1023.0)));
}

// Each range is the lowest value, the highest, the starting value and the unit. The last start is
// chosen so that a knob reads 700 before anyone moves it.
SliderRange sliderRange(std::string_view kind) {
  if (kind == "temperature") return {-40, 125, 20, "°C"};
  if (kind == "distance") return {2, 400, 100, "cm"};
  if (kind == "x" || kind == "y") return {0, 1, 0.5, ""};
  return {0, 1, 700.0 / 1023, ""};  // light, knob: a lit room, a knob most of the way up
}

double sliderValue(std::string_view kind, std::optional<int> place) {
  const SliderRange range = sliderRange(kind);
  // A place from 0 to 1023 is spread evenly over the range: 512 on the temperature slider is −40 +
  // 165 × 512 / 1023, about 42.6 °C.
  return place ? range.lo + (range.hi - range.lo) * *place / 1023.0 : range.start;
}

int controlKey(const SliderControl& slider) {
  // Both axes of a stick carry the same part index, so y is shifted to keep its key distinct from
  // x. The shift must stay larger than any part index.
  return slider.kind == "y" ? slider.part + kSecondAxis : slider.part;
}

double echoMicros(double cm) {
  constexpr double kSoundCmPerUs = 0.0343;  // at 20 °C
  // Doubled because the sound travels there and back: 100 cm takes 200 / 0.0343, about 5831 µs.
  return 2 * cm / kSoundCmPerUs;
}

std::optional<int> digitShown(std::string segments) {
  // The point goes first: once sorted, its d would pass for segment d. "abcdp" becomes "abc",
  // which is 7.
  if (const auto dp = segments.find("dp"); dp != std::string::npos) segments.erase(dp, 2);
  std::sort(segments.begin(), segments.end());
  // Patterns must list their letters alphabetically to match the sorted input. 6, 7 and 9 appear
  // twice because each is accepted in two shapes.
  static const std::array<std::pair<std::string_view, int>, 13> kDigits{{{"abcdef", 0},
                                                                         {"bc", 1},
                                                                         {"abdeg", 2},
                                                                         {"abcdg", 3},
                                                                         {"bcfg", 4},
                                                                         {"acdfg", 5},
                                                                         {"acdefg", 6},
                                                                         {"cdefg", 6},
                                                                         {"abc", 7},
                                                                         {"abcf", 7},
                                                                         {"abcdefg", 8},
                                                                         {"abcdfg", 9},
                                                                         {"abcfg", 9}}};
  for (const auto& [pattern, digit] : kDigits)
    if (segments == pattern) return digit;
  return std::nullopt;
}

CircuitControls circuitControls(const Circuit& c) {
  CircuitControls controls;
  const Net net{c, c.nodes()};
  // A node that touches only the rails, or no pin at all, gives none, and the part then gets no
  // control from that leg.
  const auto signalPin = [&](int node) -> std::optional<std::string> {
    for (const std::string& pin : net.pinsOn(node))
      if (pin != "GND" && pin != "VCC") return pin;
    return std::nullopt;
  };
  const auto analog = [](const std::string& pin) {
    // Every GPIO name is accepted, without asking whether that pin can read analog. The digit test
    // keeps out other names that start with A, which is why "ADC" is listed by itself.
    return pin == "ADC" || pin.starts_with("GPIO") ||
           (pin.size() > 1 && pin[0] == 'A' && std::isdigit(static_cast<unsigned char>(pin[1])));
  };
  // What a node joins a pin to: ground (low), the supply (high), or nothing.
  const auto railLevel = [&](int node) -> std::optional<bool> {
    const auto rails = net.pinsOn(node);
    // Ground is tested first, so a node that touches both rails counts as low.
    if (std::count(rails.begin(), rails.end(), "GND") > 0) return false;
    if (std::count(rails.begin(), rails.end(), "VCC") > 0) return true;
    return std::nullopt;
  };
  // What a resistor from the node to a rail holds it at while nothing else drives it: an
  // external pull-up (high) or pull-down (low); none leaves the pin to its own pull-up, if the
  // sketch turns that on.
  const auto pulledTo = [&](int node) -> std::optional<bool> {
    for (std::size_t r = 0; r < c.parts().size(); ++r) {
      if (c.kind(static_cast<int>(r)) != "resistor") continue;
      const auto& legs = net.nodes.ofTerminal[r];
      // Looks one resistor far: the other leg must sit directly on a rail, so two resistors in a
      // row are not seen as a pull.
      for (std::size_t leg = 0; leg < 2 && legs.size() == 2; ++leg)
        if (legs[leg] == node)
          if (const auto level = railLevel(legs[1 - leg])) return level;
    }
    return std::nullopt;
  };
  for (std::size_t p = 0; p < c.parts().size(); ++p) {
    const int part = static_cast<int>(p);
    const PartKind* entry = findPartKind(c.kind(part));
    if (entry == nullptr) continue;
    const auto& ends = net.nodes.ofTerminal[p];
    // Remembered so that the loop after the switch touches only the buttons this part adds.
    const std::size_t buttonsBefore = controls.buttons.size();
    switch (entry->control) {
      case Control::none:
        break;
      case Control::contact:
        // Either leg may be the one on the pin, so both ways round are tried and the first that
        // fits is kept. A button between D2 and ground with no resistor gets a pressed level of
        // low and no resting level.
        for (std::size_t t = 0; t < 2; ++t) {
          const auto pin = signalPin(ends[t]);
          const auto level = railLevel(ends[1 - t]);
          if (pin && level) {
            controls.buttons.push_back({part, *pin, *level, pulledTo(ends[t]), 0});
            break;
          }
        }
        break;
      case Control::light:
      case Control::knob:
        for (std::size_t t = 0; t < ends.size(); ++t)
          if (const auto pin = signalPin(ends[t]); pin && analog(*pin)) {
            SliderControl slider{part, *pin, entry->control == Control::light ? "light" : "knob"};
            // A light sensor to ground (a resistor up to the supply) reads lower as it gets
            // brighter; one to the supply reads higher.
            if (slider.kind == "light" && ends.size() == 2) {
              const auto rails = net.pinsOn(ends[1 - t]);
              // Only ground directly on the other leg makes bright read low; a leg on the supply,
              // or on no rail, leaves it high.
              slider.brightIsHigh = std::count(rails.begin(), rails.end(), "GND") == 0;
            }
            controls.sliders.push_back(std::move(slider));
            break;
          }
        break;
      case Control::temperature:
        if (const auto pin = signalPin(c.node(part, "vout")); pin && analog(*pin))
          controls.sliders.push_back({part, *pin, "temperature", true});
        break;
      case Control::stick:
        // Each axis stands alone, so a stick with just one axis on an analog pin still gets that
        // slider.
        for (const std::string_view terminal : {"vrx", "vry"})
          if (const auto pin = signalPin(c.node(part, terminal)); pin && analog(*pin))
            controls.sliders.push_back({part, *pin, terminal == "vrx" ? "x" : "y", true});
        // The button joins the pin to ground, so pressed is low; the resting level comes from a
        // pull resistor, if there is one.
        if (const auto pin = signalPin(c.node(part, "sw")))
          controls.buttons.push_back({part, *pin, false, pulledTo(c.node(part, "sw")), 0});
        break;
      case Control::motion:
        if (const auto pin = signalPin(c.node(part, "out")))
          controls.buttons.push_back({part, *pin, true, false, 3000});
        break;
      case Control::slide: {
        // The pin on the common leg reads the side it is flipped to; on a side, the common's
        // rail when flipped that way.
        const int common = c.node(part, "common"), a = c.node(part, "a"), b = c.node(part, "b");
        // A rail joined through the switch outweighs a resistor; the resistor decides only when
        // that side is open.
        const auto either = [](std::optional<bool> level, std::optional<bool> pull) {
          return level ? level : pull;
        };
        // The two levels are for the a side and the b side, in that order. With a on ground, b
        // open and a pull-up on the common leg, they are low and high. The cases are tried in
        // turn, so a part yields one switch at most.
        if (const auto pin = signalPin(common))
          controls.switches.push_back(
              {part, *pin, either(railLevel(a), pulledTo(common)), either(railLevel(b), pulledTo(common))});
        else if (const auto atA = signalPin(a))
          controls.switches.push_back({part, *atA, either(railLevel(common), pulledTo(a)), pulledTo(a)});
        else if (const auto atB = signalPin(b))
          controls.switches.push_back({part, *atB, pulledTo(b), either(railLevel(common), pulledTo(b))});
        break;
      }
      case Control::echo: {
        const auto trig = signalPin(c.node(part, "trig")), echo = signalPin(c.node(part, "echo"));
        // Without both pins the sensor can be neither triggered nor read, so it gets no control.
        if (trig && echo) controls.echoes.push_back({part, *trig, *echo});
        break;
      }
    }
    // A button's gesture and look are its kind's.
    for (std::size_t b = buttonsBefore; b < controls.buttons.size(); ++b) {
      controls.buttons[b].gesture = entry->gesture;
      controls.buttons[b].heldLook = entry->heldLook;
    }
  }
  return controls;
}

}  // namespace wirelet::curriculum
