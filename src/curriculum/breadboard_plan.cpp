#include "curriculum/breadboard_plan.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

#include "curriculum/drawings.h"

namespace wirelet::curriculum {


namespace {

constexpr int kStripHoles = 5;
constexpr int kMaxLegsPerStrip = 2;  // the other holes are for wires

// How far apart a two-legged part's legs sit, in columns.
int spanOf(std::string_view kind) {
  const PartKind* entry = findPartKind(kind);
  return entry == nullptr ? 2 : entry->legSpan;
}

struct Strip {
  int node = 0;
  bool bottom = false;
  int column = 0;
  std::array<bool, kStripHoles> used{};  // by row within the half, counted from the gap
  int legs = 0;
  int joinedTo = -1;  // another strip joined through a part (a button's two sides)

  Hole hole(int fromGap) const {
    return {column, bottom ? 5 + fromGap : 4 - fromGap};
  }
  int freeHoles() const {
    return static_cast<int>(std::count(used.begin(), used.end(), false));
  }
  std::optional<int> freeLegRow() const {
    for (int r = 0; r < kStripHoles; ++r)
      if (!used[static_cast<std::size_t>(r)]) return r;
    return std::nullopt;
  }
  std::optional<Hole> takeWireHole() {
    // Wires go in from the rail side, legs from the gap side.
    for (int r = kStripHoles - 1; r >= 0; --r)
      if (!used[static_cast<std::size_t>(r)]) {
        used[static_cast<std::size_t>(r)] = true;
        return hole(r);
      }
    return std::nullopt;
  }
};


class Planner {
 public:
  // `buttonsFirst`: the buttons and digits, which need both sides of the gap free, go in before
  // the rest.
  Planner(const Circuit& c, const Board& board, int columns, bool buttonsFirst)
      : c_(c), board_(board), nodes_(c.nodes()), columns_(columns), buttonsFirst_(buttonsFirst) {
    plan_.board = &board;
    plan_.columns = columns;
    plan_.nodes.resize(static_cast<std::size_t>(nodes_.count));
    for (const auto& [pin, node] : nodes_.ofPin) {
      if (pin == "GND") plan_.nodes[static_cast<std::size_t>(node)].ground = true;
      if (pin == "VCC") plan_.nodes[static_cast<std::size_t>(node)].supply = true;
    }
    for (auto& half : stripAt_) half.fill(-1);
  }

  std::expected<BreadboardPlan, std::string> run() {
    placeParts();
    if (!error_.empty()) return std::unexpected(error_);
    layBeside();
    wire();
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(plan_);
  }

 private:
  // ---- parts ----

  // Parts go in chain by chain: from each used pin along the parts joined to it, so that a
  // part usually shares a strip with the one before it.
  void placeParts() {
    std::vector<bool>& placed = placed_;
    placed.assign(c_.parts().size(), false);
    std::vector<bool> seen(static_cast<std::size_t>(nodes_.count), false);
    std::function<void(int)> visit = [&](int node) {
      if (seen[static_cast<std::size_t>(node)] || !error_.empty()) return;
      seen[static_cast<std::size_t>(node)] = true;
      for (std::size_t p = 0; p < c_.parts().size(); ++p) {
        const auto& own = nodes_.ofTerminal[p];
        if (placed[p] || std::find(own.begin(), own.end(), node) == own.end()) continue;
        placed[p] = true;
        place(static_cast<int>(p), node);
        for (int next : own) visit(next);
      }
    };
    // A display needs sixteen columns of the lower half's last row: it goes in first.
    for (std::size_t p = 0; p < c_.parts().size() && error_.empty(); ++p)
      if (c_.kind(static_cast<int>(p)) == "lcd1602") {
        placed[p] = true;
        placeDisplay(static_cast<int>(p));
      }
    if (buttonsFirst_)
      for (std::size_t p = 0; p < c_.parts().size() && error_.empty(); ++p)
        if (c_.kind(static_cast<int>(p)) == "pushbutton" ||
            c_.kind(static_cast<int>(p)) == "seven_segment") {
          placed[p] = true;
          place(static_cast<int>(p), nodes_.ofTerminal[p].front());
        }
    for (const std::string& pin : c_.signalPins()) visit(*nodes_.pin(pin));
    for (std::size_t p = 0; p < c_.parts().size(); ++p)
      if (!placed[p]) visit(nodes_.ofTerminal[p].front());
  }

  int nodeOf(int part, std::size_t terminal) const {
    return nodes_.ofTerminal[static_cast<std::size_t>(part)][terminal];
  }

  // Whether a part not yet placed, other than `except`, has a leg on `node`.
  bool morePartsOn(int node, int except) const {
    for (std::size_t p = 0; p < c_.parts().size(); ++p) {
      if (placed_[p] || static_cast<int>(p) == except) continue;
      const auto& own = nodes_.ofTerminal[p];
      if (std::find(own.begin(), own.end(), node) != own.end()) return true;
    }
    return false;
  }

  bool free(bool bottom, int from, int to) const {
    if (from < 1 || to > columns_) return false;
    for (int col = from; col <= to; ++col)
      if (stripAt_[bottom][static_cast<std::size_t>(col)] != -1) return false;
    return true;
  }

  int newStrip(int node, bool bottom, int column) {
    Strip strip;
    strip.node = node;
    strip.bottom = bottom;
    strip.column = column;
    strips_.push_back(strip);
    const int index = static_cast<int>(strips_.size()) - 1;
    stripAt_[bottom][static_cast<std::size_t>(column)] = index;
    return index;
  }

  Hole putLeg(int strip, int fromGap) {
    Strip& s = strips_[static_cast<std::size_t>(strip)];
    s.used[static_cast<std::size_t>(fromGap)] = true;
    ++s.legs;
    return s.hole(fromGap);
  }

  // The strip left of the next free column, when `node` may put one more leg there.
  std::optional<int> shareable(int node) const {
    if (next_ < 2) return std::nullopt;
    const int index = stripAt_[bottom_][static_cast<std::size_t>(next_ - 1)];
    if (index < 0) return std::nullopt;
    const Strip& s = strips_[static_cast<std::size_t>(index)];
    if (s.node != node || s.legs >= kMaxLegsPerStrip || index == underBody_) return std::nullopt;
    return index;
  }

  // The first column at or after the cursor where `width` columns are free (on both sides of
  // the gap when `both`); moves on to the lower half when the upper one is full.
  std::optional<std::pair<bool, int>> room(int width, bool both) {
    for (;;) {
      for (int col = next_; col + width - 1 <= columns_; ++col)
        if (free(bottom_, col, col + width - 1) && (!both || free(!bottom_, col, col + width - 1)))
          return std::pair{bottom_, col};
      if (bottom_ || both) return std::nullopt;
      bottom_ = true;
      next_ = 1;
    }
  }

  // A 16×2 display: its pins in row j, in sixteen columns of their own, the screen below.
  void placeDisplay(int part) {
    PlacedPart placed;
    placed.part = part;
    placed.kind = c_.kind(part);
    const auto terminals = *terminalsOf(placed.kind);
    const int width = static_cast<int>(terminals.size());
    int left = 0;
    for (int col = 1; col + width - 1 <= columns_ && left == 0; ++col)
      if (free(true, std::max(1, col - 1), std::min(columns_, col + width))) left = col;
    if (left == 0) return tooBig();
    for (int k = 0; k < width; ++k) {
      const int strip = newStrip(nodeOf(part, static_cast<std::size_t>(k)), true, left + k);
      placed.legs.emplace_back(terminals[static_cast<std::size_t>(k)], putLeg(strip, kStripHoles - 1));
    }
    plan_.parts.push_back(std::move(placed));
  }

  // A 7-segment digit across the gap, dot at the bottom right: g f common a b in row e,
  // e d common c dp in row f; its two common legs are joined inside it.
  void placeDigit(PlacedPart& placed) {
    const int part = placed.part;
    const auto at = room(5 + (next_ > 1 ? 1 : 0), true);
    if (!at) return tooBig();
    const int left = at->second + (next_ > 1 ? 1 : 0);
    static constexpr std::array<std::array<std::string_view, 5>, 2> kRows{
        {{"g", "f", "common", "a", "b"}, {"e", "d", "common", "c", "dp"}}};
    std::array<int, 2> common{};
    for (int half = 0; half < 2; ++half)
      for (int k = 0; k < 5; ++k) {
        const std::string_view terminal = kRows[static_cast<std::size_t>(half)][static_cast<std::size_t>(k)];
        const int strip = newStrip(c_.node(part, terminal), half == 1, left + k);
        const Hole hole = putLeg(strip, 0);
        if (terminal == "common") {
          common[static_cast<std::size_t>(half)] = strip;
          if (half == 1) {
            placed.alsoIn.emplace_back(std::string(terminal), hole);
            continue;
          }
        }
        placed.legs.emplace_back(std::string(terminal), hole);
      }
    strips_[static_cast<std::size_t>(common[0])].joinedTo = common[1];
    strips_[static_cast<std::size_t>(common[1])].joinedTo = common[0];
    next_ = left + 5;
    // Its body covers its strips' holes near the gap: no next part's leg goes there.
    underBody_ = stripAt_[bottom_][static_cast<std::size_t>(left + 4)];
    plan_.parts.push_back(std::move(placed));
  }

  void place(int part, int from) {
    PlacedPart placed;
    placed.part = part;
    placed.kind = c_.kind(part);
    if (sitsBeside(placed.kind)) return plan_.parts.push_back(std::move(placed));
    if (placed.kind == "seven_segment") return placeDigit(placed);
    const PartKind& entry = *findPartKind(placed.kind);
    const auto terminals = entry.terminals;
    std::vector<std::size_t> order(entry.legOrder.begin(), entry.legOrder.end());
    if (order.empty())
      for (std::size_t i = 0; i < entry.terminals.size(); ++i) order.push_back(i);
    // The leg on the node it was reached from goes left when it can share that node's last
    // strip; right when more parts of that node are still to come, so the next one can share.
    // A module's pins stay in the order printed on it.
    if (!entry.printedOrder) {
      const bool shareNow = shareable(from).has_value();
      const bool wantLeft = shareNow || !morePartsOn(from, part);
      if ((nodeOf(part, order.front()) == from) != wantLeft &&
          (nodeOf(part, order.back()) == from) == wantLeft)
        std::reverse(order.begin(), order.end());
    }

    if (entry.acrossGap) {
      const auto at = room(3 + (next_ > 1 ? 1 : 0), true);
      if (!at) return tooBig();
      const int left = at->second + (next_ > 1 ? 1 : 0);
      const bool bottom = at->first;
      for (int k = 0; k < 2; ++k) {
        const int node = nodeOf(part, order[static_cast<std::size_t>(k)]);
        const int col = left + 2 * k;
        const int upper = newStrip(node, bottom, col), lower = newStrip(node, !bottom, col);
        strips_[static_cast<std::size_t>(upper)].joinedTo = lower;
        strips_[static_cast<std::size_t>(lower)].joinedTo = upper;
        placed.legs.emplace_back(terminals[order[static_cast<std::size_t>(k)]], putLeg(upper, 0));
        placed.alsoIn.emplace_back(terminals[order[static_cast<std::size_t>(k)]],
                                   putLeg(lower, 0));
      }
      // The column under the button's body stays empty on both sides.
      stripAt_[bottom][static_cast<std::size_t>(left + 1)] = kBlocked;
      stripAt_[!bottom][static_cast<std::size_t>(left + 1)] = kBlocked;
      next_ = left + 3;
      plan_.parts.push_back(std::move(placed));
      return;
    }

    const int legs = static_cast<int>(terminals.size());
    const bool inRow = legs >= 3;  // legs in neighbouring columns
    const int span = inRow ? legs - 1 : spanOf(placed.kind);
    // A body on three or more legs stands over the row beside its legs: it shares no strip.
    // The strip the first leg shares, or -1.
    int shared = inRow ? -1 : shareable(nodeOf(part, order.front())).value_or(-1);
    int left = 0;
    int row = 0;
    if (shared >= 0 && free(bottom_, next_, next_ + span - 1)) {
      left = next_ - 1;
      row = *strips_[static_cast<std::size_t>(shared)].freeLegRow();
    } else {
      shared = -1;
      const int gap = next_ > 1 ? 1 : 0;
      const auto at = room(span + 1 + gap, false);
      if (!at) return tooBig();
      left = at->second + gap;
    }
    for (int k = 0; k < legs; ++k) {
      const std::size_t terminal = order[static_cast<std::size_t>(k)];
      const int col = left + (inRow ? k : k * span);
      const int strip = (k == 0 && shared >= 0) ? shared : newStrip(nodeOf(part, terminal), bottom_, col);
      placed.legs.emplace_back(terminals[terminal], putLeg(strip, row));
    }
    next_ = left + span + 1;
    // Such a body stands over the holes beside its last leg: nothing else goes there.
    underBody_ = inRow ? stripAt_[bottom_][static_cast<std::size_t>(left + span)] : -1;
    plan_.parts.push_back(std::move(placed));
  }

  void tooBig() {
    if (error_.empty())
      error_ = "the circuit does not fit on one full-size breadboard (" +
               std::to_string(c_.parts().size()) + " parts)";
  }

  // ---- wires ----

  void addWire(WireEnd from, WireEnd to, int node) {
    plan_.wires.push_back({std::move(from), std::move(to), node});
  }
  static WireEnd at(Hole hole) { return {WireEnd::Kind::hole, hole, {}, {}, -1, {}}; }
  static WireEnd at(Rail rail) { return {WireEnd::Kind::rail, {}, rail, {}, -1, {}}; }
  static WireEnd pin(std::string name) {
    return {WireEnd::Kind::pin, {}, {}, std::move(name), -1, {}};
  }

  std::span<const std::string_view> placedTerminals(const PlacedPart& placed) const {
    return c_.parts()[static_cast<std::size_t>(placed.part)].terminals;
  }

  // How many terminals and pins meet at `node`.
  int sharing(int node) const {
    int count = 0;
    for (const auto& ends : nodes_.ofTerminal)
      count += static_cast<int>(std::count(ends.begin(), ends.end(), node));
    for (const auto& [name, n] : nodes_.ofPin) count += n == node;
    return count;
  }

  // The parts beside the breadboard in a row below it, clear of any display's screen.
  void layBeside() {
    using namespace breadboard_geometry;
    std::vector<Box> taken;
    for (const PlacedPart& placed : plan_.parts)
      if (placed.kind == "lcd1602") taken.push_back(bodyBox(placed));
    const double left = holeX(1) - 10, right = holeX(columns_) + 10;
    double x = left, y = kBelowBreadboard, rowHeight = 0;
    for (PlacedPart& placed : plan_.parts) {
      if (!sitsBeside(placed.kind)) continue;
      for (bool moved = true; moved;) {
        moved = false;
        placed.besideX = x;
        placed.besideY = y;
        const Box box = bodyBox(placed);
        if (box.x1 > right) {
          // The next row down, below everything in this one.
          double bottom = y + rowHeight;
          for (const Box& t : taken) bottom = std::max(bottom, t.y1);
          x = left, y = bottom + 24, rowHeight = 0, moved = true;
          continue;
        }
        for (const Box& t : taken)
          if (t.overlaps({box.x0 - 12, box.y0, box.x1 + 12, box.y1})) {
            x = t.x1 + 16;
            moved = true;
          }
      }
      const Box box = bodyBox(placed);
      taken.push_back(box);
      rowHeight = std::max(rowHeight, box.y1 - y);
      x = box.x1 + 24;
    }
  }

  // A free hole in `strip`, or an error.
  std::optional<Hole> holeIn(int strip) {
    auto hole = strips_[static_cast<std::size_t>(strip)].takeWireHole();
    if (!hole) tooBig();
    return hole;
  }

  // A strip of `node` where a board wire can go, preferring the upper half; a new, empty one if
  // the node has none (joined to the others by a wire or through its rail). A strip's last free
  // hole stays free, so a new strip can always be joined to the node.
  std::optional<int> stripWithRoom(int node) {
    for (bool bottom : {false, true})
      for (std::size_t i = 0; i < strips_.size(); ++i) {
        const Strip& s = strips_[i];
        if (s.node == node && s.bottom == bottom && s.freeHoles() >= 2) return static_cast<int>(i);
      }
    const auto at = room(1 + (next_ > 1 ? 1 : 0), false);
    if (!at) {
      tooBig();
      return std::nullopt;
    }
    const int strip = newStrip(node, at->first, at->second + (next_ > 1 ? 1 : 0));
    next_ = strips_.back().column + 1;
    joinToNode(strip);
    return strip;
  }

  void toRails(int strip) {
    const Strip& s = strips_[static_cast<std::size_t>(strip)];
    const PlannedNode& kind = plan_.nodes[static_cast<std::size_t>(s.node)];
    if (kind.ground)
      if (const auto hole = holeIn(strip))
        addWire(at(*hole), at(s.bottom ? Rail::minusBottom : Rail::minusTop), s.node);
    if (kind.supply)
      if (const auto hole = holeIn(strip))
        addWire(at(*hole), at(s.bottom ? Rail::plusBottom : Rail::plusTop), s.node);
  }

  // Joins a strip to the rest of its node: through the rail for ground and supply, else by a
  // wire to the node's strip before it.
  void joinToNode(int strip) {
    const int node = strips_[static_cast<std::size_t>(strip)].node;
    const PlannedNode& kind = plan_.nodes[static_cast<std::size_t>(node)];
    if (kind.ground || kind.supply) return toRails(strip);
    bool alone = true;  // the node's first strip has nothing to be joined to
    for (int other = strip - 1; other >= 0; --other) {
      const Strip& s = strips_[static_cast<std::size_t>(other)];
      if (s.node != node) continue;
      alone = false;
      if (s.freeHoles() == 0) continue;
      const auto mine = holeIn(strip), theirs = holeIn(other);
      if (mine && theirs) addWire(at(*mine), at(*theirs), node);
      return;
    }
    if (!alone) tooBig();
  }

  void wire() {
    // Every strip after a node's first is joined to it (a button's lower side already is).
    const std::size_t placedStrips = strips_.size();
    std::vector<bool> first(static_cast<std::size_t>(nodes_.count), true);
    for (std::size_t i = 0; i < placedStrips && error_.empty(); ++i) {
      const Strip& s = strips_[i];
      if (s.joinedTo >= 0 && s.joinedTo < static_cast<int>(i)) continue;
      const PlannedNode& kind = plan_.nodes[static_cast<std::size_t>(s.node)];
      if (kind.ground || kind.supply)
        toRails(static_cast<int>(i));
      else if (!first[static_cast<std::size_t>(s.node)])
        joinToNode(static_cast<int>(i));
      first[static_cast<std::size_t>(s.node)] = false;
    }
    // A part beside the breadboard: each of its wires to a strip of its node.
    for (const PlacedPart& placed : plan_.parts) {
      if (!sitsBeside(placed.kind)) continue;
      for (std::string_view terminal : placedTerminals(placed)) {
        const int node = c_.node(placed.part, terminal);
        if (sharing(node) < 2) continue;  // joined to nothing
        const auto strip = stripWithRoom(node);
        if (!strip) return;
        if (const auto hole = holeIn(*strip)) {
          WireEnd end{WireEnd::Kind::part, {}, {}, {}, placed.part, std::string(terminal)};
          addWire(std::move(end), at(*hole), node);
        }
      }
    }
    // Board pins: a signal pin to a strip of its node; ground and supply to the upper rails.
    std::vector<PlannedWire> pins;
    for (const std::string& name : c_.signalPins()) {
      const int node = *nodes_.pin(name);
      const bool alone = std::none_of(strips_.begin(), strips_.end(),
                                      [&](const Strip& s) { return s.node == node; });
      const PlannedNode& kind = plan_.nodes[static_cast<std::size_t>(node)];
      const auto sharing = std::count_if(nodes_.ofPin.begin(), nodes_.ofPin.end(),
                                         [&](const auto& p) { return p.second == node; });
      if (alone && sharing < 2 && !kind.ground && !kind.supply) continue;  // joined to nothing
      const auto strip = stripWithRoom(node);
      if (!strip) return;
      if (const auto hole = holeIn(*strip)) pins.push_back({pin(name), at(*hole), node});
    }
    // Ground and supply joined to each other with no part between them need a strip of their own.
    for (const auto& [name, node] : nodes_.ofPin) {
      const PlannedNode& kind = plan_.nodes[static_cast<std::size_t>(node)];
      if (name == "GND" && kind.supply &&
          std::none_of(strips_.begin(), strips_.end(), [&](const Strip& s) { return s.node == node; }))
        stripWithRoom(node);
    }
    if (!error_.empty()) return;
    for (const auto& [name, node] : nodes_.ofPin) {
      if (name == "GND") pins.push_back({pin(name), at(Rail::minusTop), node});
      if (name == "VCC") pins.push_back({pin(name), at(Rail::plusTop), node});
    }
    const auto railUsed = [&](Rail rail) {
      return std::any_of(plan_.wires.begin(), plan_.wires.end(), [&](const PlannedWire& w) {
        return w.to.kind == WireEnd::Kind::rail && w.to.rail == rail;
      });
    };
    for (const auto& [lower, upper] :
         {std::pair{Rail::minusBottom, Rail::minusTop}, std::pair{Rail::plusBottom, Rail::plusTop}})
      if (railUsed(lower)) {
        const auto node = nodes_.pin(upper == Rail::minusTop ? "GND" : "VCC");
        pins.push_back({at(upper), at(lower), node.value_or(0)});
      }
    // The board's wires first, then those on the breadboard.
    plan_.wires.insert(plan_.wires.begin(), pins.begin(), pins.end());
  }


  static constexpr int kBlocked = -2;
  const Circuit& c_;
  const Board& board_;
  const CircuitNodes& nodes_;
  BreadboardPlan plan_;
  std::vector<Strip> strips_;
  std::vector<bool> placed_;
  int underBody_ = -1;  // a strip no next part may share
  const int columns_;
  const bool buttonsFirst_;
  std::array<std::array<int, kFullBreadboardColumns + 1>, 2> stripAt_{};  // [bottom][column]
  bool bottom_ = false;
  int next_ = 1;  // the next free column in the current half
  std::string error_;
};

}  // namespace

Json BreadboardPlan::toJson(const Circuit& circuit) const {
  Json placed = Json::array();
  for (const PlacedPart& part : parts) {
    Json legs = Json::object(), also = Json::object();
    for (const auto& [terminal, hole] : part.legs) legs[terminal] = holeName(hole);
    for (const auto& [terminal, hole] : part.alsoIn) also[terminal] = holeName(hole);
    Json entry = {{"id", circuit.parts()[static_cast<std::size_t>(part.part)].id},
                  {"legs", std::move(legs)}};
    if (!part.alsoIn.empty()) entry["alsoIn"] = std::move(also);
    if (sitsBeside(part.kind)) entry["beside"] = true;
    placed.push_back(std::move(entry));
  }
  const auto name = [&](const WireEnd& end) {
    if (end.kind != WireEnd::Kind::part) return end.name();
    return "part:" + circuit.id(end.part) + ":" + end.terminal;
  };
  Json wireList = Json::array();
  for (const PlannedWire& w : wires) wireList.push_back({{"from", name(w.from)}, {"to", name(w.to)}});
  return {{"columns", columns},
          {"parts", std::move(placed)},
          {"wires", std::move(wireList)},
          {"steps", {{"en", steps(circuit, base::Lang::en)}, {"zh", steps(circuit, base::Lang::zh)}}}};
}

std::expected<BreadboardPlan, std::string> planBreadboard(const Circuit& circuit, const Board& board) {
  if (circuit.empty()) return BreadboardPlan{};
  // The half-size breadboard when the circuit fits there, else the full-size one; a circuit with
  // many buttons may fit only with them put in first.
  std::expected<BreadboardPlan, std::string> plan;
  for (const int columns : {kBreadboardColumns, kFullBreadboardColumns})
    for (const bool buttonsFirst : {false, true}) {
      plan = Planner(circuit, board, columns, buttonsFirst).run();
      if (plan) return plan;
    }
  return plan;
}

std::expected<BreadboardPlan, std::string> planBreadboard(const Json& circuit, const Board& board) {
  auto c = drawable(circuit);
  if (!c) return std::unexpected(c.error());
  if (!*c) return BreadboardPlan{};
  return planBreadboard(**c, board);
}

}  // namespace wirelet::curriculum
