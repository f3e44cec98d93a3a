// The breadboard plan must be buildable: read back as a real breadboard joins things (each
// column's five holes on one side of the gap, the rails, the wires, a button's two legs on one
// side), it must join exactly what the circuit's nets join, with no hole used twice, no strip
// holding legs of two different nets and no two part bodies on top of each other.
#include "curriculum/breadboard_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <regex>
#include <set>

#include "curriculum/drawings.h"
#include "curriculum/lessons.h"
#include "support/circuit_generator.h"
#include "support/circuit_json.h"

using namespace wirelet::curriculum;
using wirelet::base::Lang;
using wirelet::testing::checked;
using wirelet::testing::onPins;

namespace {

// Disjoint sets of named points. Two keys are in the same set exactly when a chain of join calls
// links them, whatever order the calls came in. A key needs no setup: the first mention makes it a
// set of its own, so a point nothing was joined to is the same only as itself.
class Joined {
 public:
  std::string find(const std::string& key) {
    // A new key starts as its own parent, and being its own parent is what marks the root of a
    // set.
    auto [it, fresh] = parent_.try_emplace(key, key);
    if (it->second == key) return key;
    // Storing the root on the way back shortens the path for later lookups. A map keeps its
    // iterators when other keys are inserted, so `it` survives the recursion.
    return it->second = find(it->second);
  }
  // Roots are linked, not the keys themselves; linking the keys would tear `a` away from the set
  // it was already in. Joining two keys of one set changes nothing.
  void join(const std::string& a, const std::string& b) { parent_[find(a)] = find(b); }
  bool same(const std::string& a, const std::string& b) { return find(a) == find(b); }

 private:
  std::map<std::string, std::string> parent_;
};

// What the picture joins a hole to: its strip ("T12", "B12"). Empty for a hole not on a
// breadboard of `columns`.
std::string stripOf(const std::string& hole, int columns) {
  static const std::regex kHole("([0-9]+)([a-j])");
  std::smatch m;
  if (!std::regex_match(hole, m, kHole)) return "";
  const int column = std::stoi(m[1]);
  if (column < 1 || column > columns) return "";
  // Rows a to e lie above the gap and f to j below it, so "12c" gives "T12" and "12f" gives "B12":
  // same column, but not connected.
  return (m[2].str()[0] <= 'e' ? "T" : "B") + m[1].str();
}

// Every problem with `plan` (as printed by `--plan`) for `circuit`; empty when it is buildable.
std::vector<std::string> problems(const Json& circuit, const Json& plan) {
  // Builds two partitions of the same points, `wanted` from the circuit's nets and `built` from
  // the plan's legs and wires, and compares them at the end. Both sides must spell a point alike
  // ("part:<id>:<terminal>", "pin:<name>"), or a good joint would be reported as missing.
  std::vector<std::string> found;
  // A plan without "columns" counts as 0 columns: that is reported here, and stripOf then rejects
  // each of its holes too.
  const int columns = plan.value("columns", 0);
  if (columns != kBreadboardColumns && columns != kFullBreadboardColumns)
    found.push_back("a breadboard of " + std::to_string(columns) + " columns");
  Joined wanted, built;
  std::vector<std::string> points;  // every terminal and pin of the circuit
  std::map<std::string, std::string> kindOf;
  for (const Json& part : circuit["parts"]) {
    // The kind is looked up from the circuit by id when the plan is read, so the plan's own parts
    // are not relied on to state it.
    kindOf[part["id"]] = part["kind"];
    const auto terminals = terminalsOf(part["kind"].get<std::string>());
    for (std::string_view t : *terminals)
      points.push_back("part:" + part["id"].get<std::string>() + ":" + std::string(t));
  }
  for (const Json& net : circuit["nets"]) {
    std::string first;
    for (const Json& e : net["endpoints"]) {
      // The plan names the supply VCC, whichever of 5V, 3V3 or VIN the circuit called it.
      const auto pin = [](std::string name) {
        return name == "5V" || name == "3V3" || name == "VIN" ? std::string("VCC") : name;
      };
      const std::string key = e.contains("pin") ? "pin:" + pin(e["pin"].get<std::string>())
                                                : "part:" + e["part"].get<std::string>() + ":" +
                                                      e["terminal"].get<std::string>();
      // Part terminals are listed already, so this adds a pin the first time a net names it.
      // Terminals in no net stay in the list as well, and must therefore end up joined to nothing.
      if (std::find(points.begin(), points.end(), key) == points.end()) points.push_back(key);
      if (first.empty()) first = key;
      // Joining each endpoint to the net's first one is enough to make the whole net one set. Nets
      // that share a pin merge through that pin's key.
      wanted.join(key, first);
    }
  }

  // Counts legs and wire ends together: they may share a strip, but each needs a hole of its own.
  std::map<std::string, int> holeUses;
  std::map<std::string, std::vector<std::string>> legsInStrip;
  std::set<std::string> placedParts;
  const auto putLeg = [&](const std::string& id, const std::string& terminal,
                          const std::string& hole) {
    const std::string strip = stripOf(hole, columns);
    // A leg outside the board is reported and then left out, so it neither counts as a use of a
    // hole nor joins anything.
    if (strip.empty()) return found.push_back(id + ": leg in " + hole + ", not a hole");
    ++holeUses[hole];
    const std::string key = "part:" + id + ":" + terminal;
    // A leg connects its terminal to the whole strip, so two legs in one column on the same side
    // of the gap are joined without a wire.
    built.join(key, strip);
    legsInStrip[strip].push_back(key);
  };
  for (const Json& part : plan["parts"]) {
    const std::string id = part["id"];
    if (!placedParts.insert(id).second) found.push_back(id + " placed twice");
    const auto terminals = terminalsOf(kindOf[id]);
    // A part with "beside" may lack legs, because its terminals are reached by wires that name
    // them as "part:..." ends.
    for (std::string_view t : *terminals)
      if (!part["legs"].contains(std::string(t)) && !part.contains("beside"))
        found.push_back(id + ": no leg for " + std::string(t));
    for (const auto& [terminal, hole] : part["legs"].items()) putLeg(id, terminal, hole);
    // The second pair of legs goes in under the same terminal keys as the first. A button with `a`
    // in 1e and 1f thus joins T1 to B1 across the gap.
    if (part.contains("alsoIn"))
      for (const auto& [terminal, hole] : part["alsoIn"].items()) putLeg(id, terminal, hole);
  }
  if (placedParts.size() != circuit["parts"].size()) found.push_back("not every part placed");
  // Turns a wire's end into the key to join: a part's terminal, a pin or a rail stands for itself,
  // a hole stands for its strip. Only hole ends count towards holeUses, so several wires may meet
  // at one pin or rail.
  const auto end = [&](const std::string& name) -> std::string {
    if (name.starts_with("part:")) {  // a wire of a part beside the breadboard
      if (std::find(points.begin(), points.end(), name) == points.end())
        found.push_back("wire from " + name + ", no such part wire");
      return name;
    }
    if (name.starts_with("pin:") || name.starts_with("rail")) {
      // The four rails are separate keys. The top and bottom + rails are one only if something in
      // the plan joins them.
      static const std::set<std::string> kRails{"rail+:top", "rail-:top", "rail+:bottom",
                                                "rail-:bottom"};
      if (name.starts_with("rail") && !kRails.contains(name)) found.push_back("bad rail " + name);
      return name;
    }
    const std::string strip = stripOf(name, columns);
    if (strip.empty()) found.push_back("wire end " + name + " is not a hole");
    ++holeUses[name];
    return strip;
  };
  for (const Json& wire : plan["wires"]) built.join(end(wire["from"]), end(wire["to"]));

  for (const auto& [hole, uses] : holeUses)
    if (uses > 1) found.push_back(hole + " used " + std::to_string(uses) + " times");
  // Comparing with the first leg is enough, since being in the same net is transitive. This names
  // the strip at fault, where the comparison of all points below names just the two points.
  for (const auto& [strip, legs] : legsInStrip)
    for (const std::string& leg : legs)
      if (!wanted.same(leg, legs.front()))
        found.push_back("strip " + strip + " holds " + leg + " and " + legs.front());
  // Runs after all legs and wires are joined, and looks at each pair once. A difference either way
  // is a problem: wanted but not built is a broken connection, built but not wanted is a short.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (wanted.same(points[i], points[j]) != built.same(points[i], points[j]))
        found.push_back(points[i] + (wanted.same(points[i], points[j]) ? " not joined to "
                                                                        : " wrongly joined to ") +
                        points[j]);
  return found;
}

// Works on the plan itself, not its printed form, because the body boxes are computed from the
// placed parts. It is separate from `problems`, which knows only about holes and connections.
std::vector<std::string> overlaps(const BreadboardPlan& plan) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < plan.parts.size(); ++i)
    for (std::size_t j = i + 1; j < plan.parts.size(); ++j)
      if (breadboard_geometry::bodyBox(plan.parts[i])
              .overlaps(breadboard_geometry::bodyBox(plan.parts[j])))
        found.push_back("bodies of parts " + std::to_string(plan.parts[i].part) + " and " +
                        std::to_string(plan.parts[j].part) + " overlap");
  return found;
}

// The ASSERT leaves only this helper, not the test that called it, so a loop over many circuits
// has to look at HasFailure itself. The circuit is printed with each failure so that it can be
// replayed.
void expectBuildable(const Json& circuit, const Board& board, const std::string& what) {
  const auto plan = planBreadboard(circuit, board);
  ASSERT_TRUE(plan.has_value()) << what << ": " << plan.error() << "\n" << circuit.dump();
  const Json printed = plan->toJson(checked(circuit));
  for (const std::string& problem : problems(circuit, printed))
    ADD_FAILURE() << what << ": " << problem << "\n" << circuit.dump() << "\n" << printed.dump();
  for (const std::string& problem : overlaps(*plan))
    ADD_FAILURE() << what << ": " << problem << "\n" << printed.dump();
  const Circuit read = checked(circuit);
  // One step for each placed part and one for each wire, in both languages, so no part or wire
  // goes without an instruction.
  EXPECT_EQ(plan->steps(read, Lang::en).size(), plan->parts.size() + plan->wires.size()) << what;
  EXPECT_EQ(plan->steps(read, Lang::zh).size(), plan->parts.size() + plan->wires.size()) << what;
}

}  // namespace

TEST(BreadboardPlan, LessonsAreBuildableOnBothBoards) {
  for (const Board& board : boards())
    for (const Lesson& lesson : lessonsForBoard(board))
      expectBuildable(lesson.circuitModel->record(), board, lesson.id + " on " + board.id);
}

TEST(BreadboardPlan, GeneratedCircuitsAreBuildable) {
  wirelet::testing::CircuitGenerator generator(7);
  for (int i = 0; i < 3000; ++i) {
    const Json circuit = generator.validCircuit();
    // Checked first, so that a bad circuit from the generator is not mistaken for a planning
    // failure.
    ASSERT_TRUE(validateCircuit(circuit).ok) << circuit.dump();
    expectBuildable(circuit, boards()[0], "circuit " + std::to_string(i));
    // Stops at the first circuit that fails, instead of printing thousands of dumps.
    if (HasFailure()) return;
  }
}


// A traffic light, an RGB colour lamp of three LEDs and two buttons: each on pins of its own.
TEST(BreadboardPlan, CircuitsOnManyPinsAreBuildable) {
  const Board& mega = *findBoard("mega");
  const Board& esp32 = *findBoard("esp32");
  expectBuildable(onPins({"D10", "D11", "D12"}, {}), mega, "traffic light");
  expectBuildable(onPins({"D9", "D10", "D11"}, {"D2", "D3"}), mega, "colour lamp with buttons");
  expectBuildable(onPins({"D44", "D45"}, {"D22", "D53"}), mega, "the long header");
  expectBuildable(onPins({"GPIO25", "GPIO26", "GPIO27"}, {"GPIO16", "GPIO17"}), esp32, "ESP32");
  // Sixteen pins, twenty-four parts: too many for the half-size breadboard, so a full-size one.
  std::vector<std::string> leds, buttons;
  for (int i = 0; i < 8; ++i) {
    // LEDs get D22 to D29 and buttons D30 to D37, so no pin is used twice.
    leds.push_back("D" + std::to_string(22 + i));
    buttons.push_back("D" + std::to_string(30 + i));
  }
  expectBuildable(onPins(leds, buttons), mega, "sixteen pins");
  EXPECT_EQ(planBreadboard(onPins(leds, buttons), mega)->columns, kFullBreadboardColumns);
  EXPECT_EQ(planBreadboard(onPins({"D10", "D11", "D12"}, {}), mega)->columns, kBreadboardColumns);
  const auto plan = planBreadboard(onPins({"D10", "D11", "D12"}, {}), mega);
  ASSERT_TRUE(plan);
  const auto steps = plan->steps(checked(onPins({"D10", "D11", "D12"}, {})), Lang::en);
  for (const char* pin : {"pin 10", "pin 11", "pin 12"})
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const std::string& step) {
      // The closing " to " makes the whole pin name match, so "pin 1" could not pass for "pin 10".
      return step.find(std::string("Wire ") + pin + " to ") != std::string::npos;
    })) << pin;
}

TEST(BreadboardPlan, LargeCircuitsFitOrAreRefused) {
  // Beyond six parts the upper half may fill up: the plan goes on below the gap, and a
  // circuit too big for one breadboard is refused with a reason, never half planned.
  wirelet::testing::CircuitGenerator generator(11);
  // Counted because refusals are accepted below: without the minimum at the end, a planner that
  // refused every circuit would pass.
  int fitted = 0;
  for (int i = 0; i < 300; ++i) {
    const Json circuit = generator.validCircuit(24);
    const auto plan = planBreadboard(circuit, boards()[0]);
    if (!plan) {
      EXPECT_TRUE(plan.error().starts_with("the circuit does not fit on one full-size breadboard"))
          << plan.error();
      continue;
    }
    ++fitted;
    EXPECT_TRUE(problems(circuit, plan->toJson(checked(circuit))).empty()) << circuit.dump();
    EXPECT_TRUE(overlaps(*plan).empty()) << circuit.dump();
  }
  EXPECT_GT(fitted, 100);
}

TEST(BreadboardPlan, TheCheckCatchesAWrongPlan) {
  // The check itself must see a short and a broken connection.
  const Json circuit = Json::parse(R"({"schemaVersion":1,"parts":[
      {"id":"r1","kind":"resistor"},{"id":"led1","kind":"led"}],"nets":[
      {"endpoints":[{"pin":"PWM"},{"part":"r1","terminal":"a"}]},
      {"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},
      {"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})");
  Json plan = planBreadboard(circuit, boards()[0])->toJson(checked(circuit));
  ASSERT_TRUE(problems(circuit, plan).empty());
  Json shorted = plan;
  // Moves the LED's cathode into the column of the resistor's leg `a`. Only the first character of
  // that hole is used, so the column must have one digit: "1e" would give "1c", also in strip T1.
  // GND's net then meets PWM's.
  shorted["parts"][1]["legs"]["cathode"] = shorted["parts"][0]["legs"]["a"].get<std::string>()[0] + std::string("c");
  EXPECT_FALSE(problems(circuit, shorted).empty());
  Json broken = plan;
  broken["wires"].erase(0);
  EXPECT_FALSE(problems(circuit, broken).empty());
  Json offBoard = plan;
  // Column 31 is one past the end of a 30-column breadboard, so stripOf returns an empty strip and
  // the leg is reported as not in a hole.
  offBoard["parts"][0]["legs"]["a"] = "31e";
  EXPECT_FALSE(problems(circuit, offBoard).empty());
}

TEST(BreadboardPlan, StepsSayWhereEachLegAndWireGoes) {
  const Board& mega = boards()[0];
  // Relies on the catalogue's order: the texts expected below need the second board to be the
  // ESP32.
  const Board& esp32 = boards()[1];
  const Circuit* night = nullptr;
  for (const Lesson& lesson : lessonsForBoard(mega))
    if (lesson.id == "nightlight") night = lesson.circuitModel.get();
  ASSERT_NE(night, nullptr);
  const auto plan = planBreadboard(*night, mega);
  const auto stepsEn = plan->steps(*night, Lang::en), stepsZh = plan->steps(*night, Lang::zh);
  ASSERT_TRUE(plan.has_value());
  const Json printed = plan->toJson(*night);
  // The LED's long leg is its anode, wherever the plan put it.
  std::string anode;
  for (const Json& part : printed["parts"])
    if (part["id"] == "led1") anode = part["legs"]["anode"];
  const auto has = [](const std::vector<std::string>& steps, const std::string& text) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(stepsEn, "— long leg in " + anode + ".")) << printed.dump(1);
  EXPECT_TRUE(has(stepsZh, "——长脚插 " + anode + "。")) << printed.dump(1);
  EXPECT_TRUE(has(stepsEn, "Put the 10kΩ resistor in "));
  EXPECT_TRUE(has(stepsZh, "把 10kΩ 电阻插在 "));
  EXPECT_TRUE(has(stepsEn, "Wire pin 9 to ")) << printed.dump(1);
  EXPECT_TRUE(has(stepsEn, "Wire 5V to the top + rail."));
  EXPECT_TRUE(has(stepsZh, "用导线把 9 号引脚连到 "));
  EXPECT_TRUE(has(stepsZh, "用导线把 GND 引脚连到上方的 − 电源轨。"));
  for (std::size_t i = 0; i < stepsEn.size(); ++i)
    EXPECT_TRUE(stepsEn[i].starts_with(std::to_string(i + 1) + ". ")) << stepsEn[i];
  // The ESP32 names its pins its own way; the placement is the same.
  const auto onEsp = planBreadboard(*night, esp32);
  EXPECT_TRUE(has(onEsp->steps(*night, Lang::en), "Wire GPIO 18 to "));
  EXPECT_TRUE(has(onEsp->steps(*night, Lang::en), "Wire 3V3 to the top + rail."));
  // The lesson's circuit names roles rather than a board's pins, so changing the board changes the
  // wires' wording but moves no part.
  EXPECT_EQ(onEsp->toJson(*night)["parts"], printed["parts"]);
  // A button sits across the gap: its second pair of legs is below it, in the same columns.
  const Json button = Json::parse(R"({"schemaVersion":1,"parts":[{"id":"b1","kind":"pushbutton"}],
      "nets":[{"endpoints":[{"pin":"DIN"},{"part":"b1","terminal":"a"}]},
              {"endpoints":[{"part":"b1","terminal":"b"},{"pin":"GND"}]}]})");
  const Json buttonPlan = planBreadboard(button, mega)->toJson(checked(button));
  // Terminal `a` takes column 1 and `b` column 3, and "alsoIn" repeats the columns in row f, just
  // below the gap from row e.
  EXPECT_EQ(buttonPlan["parts"][0]["legs"], Json::parse(R"({"a":"1e","b":"3e"})"));
  EXPECT_EQ(buttonPlan["parts"][0]["alsoIn"], Json::parse(R"({"a":"1f","b":"3f"})"));
  EXPECT_EQ(planBreadboard(button, mega)->steps(checked(button), Lang::en)[0],
            "1. Put the button across the middle gap, legs in 1e, 3e, 1f and 3f.");
}

TEST(BreadboardPlan, EmptyAndInvalidCircuits) {
  const Json empty = Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})");
  const auto plan = planBreadboard(empty, boards()[0]);
  ASSERT_TRUE(plan.has_value());
  // Compared as text, so the order of the keys is part of what is expected, as are the empty lists
  // for both languages.
  EXPECT_EQ(plan->toJson(checked(empty)).dump(),
            R"({"columns":30,"parts":[],"wires":[],"steps":{"en":[],"zh":[]}})");
  // The part has no id. The planner is given the raw JSON and must answer with an error that
  // carries the reason, not with an empty plan.
  const Json invalid = Json::parse(R"({"schemaVersion":1,"parts":[{"kind":"led"}],"nets":[]})");
  EXPECT_EQ(planBreadboard(invalid, boards()[0]).error(),
            "the circuit cannot be drawn: a part is missing id");
}
