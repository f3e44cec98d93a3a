/*
 * Checks a circuit for wiring that is legal as a drawing but bad for the real parts, and offers a
 * search for the nodes reachable through resistors. checkPartRules visits each part, asks the
 * Nodes helper what shares the node of a given leg, and appends messages to the result it was
 * handed. Rules for motor, servo and lcd1602 go by kind name; the rest follow the catalogue entry.
 * The checks look at directly shared nodes, so a resistor between two points keeps them apart.
 */
#include "curriculum/part_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "curriculum/part_names.h"
#include "curriculum/pinout.h"

namespace wirelet::curriculum {

// Grows a set from `from` until a pass adds nothing. For pin – R1 – X – R2 – GND, starting at the
// pin, the result is pin, X and GND; with offRails it is pin and X. With offRails a start on a
// supply rail gives the empty set; otherwise `from` is always in it.
std::set<int> throughResistors(const Circuit& c, int from, bool offRails) {
  const auto gnd = c.nodes().pin("GND"), vcc = c.nodes().pin("VCC");
  const auto rail = [&](int node) { return offRails && (node == gnd || node == vcc); };
  if (rail(from)) return {};
  std::set<int> reached{from};
  // One pass is not enough: if R2 comes before R1 in the parts list, R2 joins only in the second
  // pass, once R1 has brought in the node between them.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < c.parts().size(); ++i) {
      if (c.parts()[i].kind != "resistor") continue;
      const int a = c.node(static_cast<int>(i), "a"), b = c.node(static_cast<int>(i), "b");
      // Exactly one end may be in the set already. That makes each insertion add a new node, so
      // the loop must end; taking resistors with both ends inside would keep it running for ever.
      if (reached.contains(a) != reached.contains(b) && !rail(a) && !rail(b)) {
        reached.insert(a);
        reached.insert(b);
        grew = true;
      }
    }
  }
  return reached;
}

namespace {

// Holds references, not copies, so the circuit and board must outlive it; checkPartRules makes one
// for the length of its run.
struct Nodes {
  const Circuit& c;
  const Board& board;

  // The board's signal pins on `node` (not its supply or ground), as the circuit names them.
  std::vector<std::string> signalPinsOn(int node) const {
    // A name the board cannot resolve is skipped, and the capability test drops power and ground
    // pins that go by names other than VCC and GND.
    std::vector<std::string> found;
    for (const auto& [name, n] : c.nodes().ofPin)
      if (n == node && name != "VCC" && name != "GND")
        if (const BoardPin* pin = resolvePin(board, name); pin && !(pin->can & (kPower | kGround)))
          found.push_back(name);
    return found;
  }
  bool hasPin(int node, std::string_view name) const {
    return std::any_of(c.nodes().ofPin.begin(), c.nodes().ofPin.end(),
                       [&](const auto& p) { return p.second == node && p.first == name; });
  }
  // Whether a part's terminal of kind `kind` sits on `node`.
  bool hasPart(int node, std::string_view kind) const {
    for (std::size_t p = 0; p < c.parts().size(); ++p)
      if (c.parts()[p].kind == kind)
        for (int n : c.nodes().ofTerminal[p])
          if (n == node) return true;
    return false;
  }
  // How many terminals and pins share `node`.
  int sharing(int node) const {
    // The terminal asked about counts itself: 1 means it hangs free, 2 or more that something is
    // joined to it. That is why the rules below test for less than 2.
    int count = 0;
    for (const auto& ends : c.nodes().ofTerminal) count += static_cast<int>(std::count(ends.begin(), ends.end(), node));
    for (const auto& [name, n] : c.nodes().ofPin) count += n == node;
    return count;
  }
  // Whether a diode joins `a` and `b`, either way round.
  bool diodeAcross(int a, int b) const {
    for (std::size_t p = 0; p < c.parts().size(); ++p) {
      if (c.parts()[p].kind != "diode") continue;
      // Both ends must lie on the two nodes themselves; a diode with another part in series does
      // not count.
      const auto& ends = c.nodes().ofTerminal[p];
      if ((ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a)) return true;
    }
    return false;
  }
};

}  // namespace

// Adds to `result` without clearing it, so earlier findings stay. Wiring that cannot work or
// overloads a pin is an error; what may still run but needs care is a warning.
void checkPartRules(const Circuit& c, const Board& board, ValidationResult& result) {
  const Nodes nodes{c, board};
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    const int part = static_cast<int>(i);
    const std::string& kind = c.kind(part);
    // The readable name comes with the part's id, so a message points at one part of the circuit.
    const std::string name = partName(c, part, base::Lang::en) + " (" + c.id(part) + ")";
    if (kind == "motor") {
      const int a = c.node(part, "a"), b = c.node(part, "b");
      // Both ends are checked because the motor has no polarity, and either one may be on a pin.
      for (int node : {a, b})
        for (const std::string& pin : nodes.signalPinsOn(node))
          result.errors.push_back(
              "the " + name + " is wired straight to " + pin +
              ": a pin cannot power a motor — put the motor between 5V and an npn transistor's "
              "collector (emitter to GND, base through a 1kΩ resistor to a PWM pin), with a "
              "diode across the motor");
      if (!nodes.diodeAcross(a, b))
        result.warnings.push_back("the " + name +
                                  " has no diode across it: add one, its cathode (band) on the "
                                  "motor's 5V side, so the motor's kick cannot harm the transistor");
    }
    if (kind == "servo")
      for (const std::string& pin : nodes.signalPinsOn(c.node(part, "vplus")))
        result.errors.push_back("the " + name + "'s vplus is wired to " + pin +
                                ": a pin cannot power a servo — wire vplus to 5V, gnd to GND and "
                                "only signal to a pin");
    const PartKind* entry = findPartKind(kind);
    // The remaining rules need a catalogue entry; a kind without one has passed just the motor and
    // servo tests by name.
    if (entry == nullptr) continue;
    if (entry->common) {
      // One resistor on the common leg will do for a single colour; none at all burns it out.
      const int common = c.node(part, "common");
      // The common leg must be off both rails for this to count. On GND, a resistor found there
      // may belong to any other part that returns to ground and would say nothing about this one.
      const bool commonResistor =
          nodes.hasPart(common, "resistor") && !nodes.hasPin(common, "GND") && !nodes.hasPin(common, "VCC");
      for (std::string_view terminal : c.parts()[i].terminals) {
        if (terminal == "common") continue;
        const int node = c.node(part, terminal);
        // Skips a leg that is joined to nothing, as no current flows there, and one with its own
        // resistor or a shared one on the common leg.
        if (nodes.sharing(node) < 2 || commonResistor || nodes.hasPart(node, "resistor")) continue;
        result.warnings.push_back("the " + name + "'s " + std::string(terminal) +
                                  " may need a series resistor");
      }
    }
    // A sensor works only with its supply and ground wired.
    const auto needs = [&](std::string_view terminal, std::string_view pin, std::string_view what) {
      if (!nodes.hasPin(c.node(part, terminal), pin))
        result.errors.push_back("the " + name + "'s " + std::string(terminal) + " is not wired to " +
                                std::string(what) + ": the sensor needs it to work — wire " +
                                std::string(terminal) + " to " + std::string(what));
    };
    // fiveVolt changes the text shown, "5V" or the board's own sensor supply; the test is against
    // VCC in both cases.
    if (!entry->vcc.empty()) needs(entry->vcc, "VCC", entry->fiveVolt ? "5V" : board.sensorSupply);
    if (!entry->gnd.empty()) needs(entry->gnd, "GND", "GND");
    // Pins made for 3.3 V: a sensor fed 5 V answers with 5 V.
    if (board.threeVoltPins && c.supplyPin() == "5V") {
      // The suggested divider leaves 5 V × 2 / (1 + 2), about 3.3 V, at the pin. Once it is in
      // place, the leg and the pin are on different nodes, so signalPinsOn no longer finds the pin
      // and the warning goes away.
      for (std::string_view terminal : entry->answers)
        for (const std::string& pin : nodes.signalPinsOn(c.node(part, terminal)))
          result.warnings.push_back("the " + name + "'s " + std::string(terminal) + " gives 5 V straight into " +
                                    pin + ", an " + board.shortName + " pin made for 3.3 V: put a divider (1kΩ from " +
                                    std::string(terminal) + ", 2kΩ to GND) between them");
    }
    if (kind == "lcd1602") {
      // v0 alone on its node counts 1; a wiper or resistor on it makes 2, which is enough here
      // whatever the part is.
      if (nodes.sharing(c.node(part, "v0")) < 2)
        result.warnings.push_back(
            "the " + name +
            "'s v0 (contrast) is not wired, so its text stays invisible: wire v0 to a "
            "potentiometer's wiper (its ends to 5V and GND), or through a resistor to GND");
      // Straight from the supply to ground there is nothing to hold the backlight's current.
      if (nodes.hasPin(c.node(part, "a"), "VCC") && nodes.hasPin(c.node(part, "k"), "GND"))
        result.warnings.push_back("the " + name +
                                  "'s backlight (a) needs a resistor (220Ω) between it and 5V");
    }
  }
}

}  // namespace wirelet::curriculum
