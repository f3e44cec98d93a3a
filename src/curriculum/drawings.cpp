/*
 * Draws a circuit as an SVG schematic, or a picture of the bare board when the circuit has no
 * parts. A JSON record passes through drawable first, while a circuit already read goes straight
 * to the drawing. The layout is settled in stages that depend on each other: depth from the pins,
 * lanes, column widths, the vertical span of each net, tracks within a channel, and only then
 * horizontal positions. Output comes last, with wires first and then dots, pins and part boxes, so
 * that later shapes cover the wire ends beneath them.
 */
#include "curriculum/drawings.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/js_text.h"
#include "base/utf8.h"
#include "curriculum/part_names.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

using Endpoint = CircuitEndpoint;
using Net = CircuitNet;
using svg::attr;
using svg::escape;

namespace {

// A net's colour on the dark panel: by its role, else by a rail pin on it.
std::string_view netColour(const Net& net) {
  // The first match wins, so a net with the role "pwm" keeps its colour even with GND on it. The
  // rail pins count only when the role is none of these four.
  if (net.role == "gnd") return "#94a3b8";
  if (net.role == "vcc") return "#f87171";
  if (net.role == "pwm") return "#a78bfa";
  if (net.role == "sense") return "#22d3ee";
  if (net.hasPin("GND")) return "#4ade80";
  if (net.hasPin("VCC")) return "#f87171";
  return "#fbbf24";
}

// ---- schematic ---------------------------------------------------------------------------
//
// Parts stand in columns by how many parts lie between them and a board pin, in the lane of the
// pin they hang from; parts that would share a place get lanes of their own below it. Every net
// is one vertical trunk in the channel between two columns, with horizontal branches to its
// points, so no wire crosses a part box: a part's branch only reaches into the channel beside
// it. Ground is a vertical rail on the right, reached along the empty rows between lanes; the
// supply is a rail along the top, reached by the trunk itself.

constexpr int kFirstLane = 56;
// The height of an ordinary lane. With a 34 high box it leaves 30 free, 15 above and 15 below, and
// the ground rows run through that space.
constexpr int kLanePitch = 64;
constexpr int kBoxHeight = 34;
constexpr int kSupplyY = 30;
constexpr int kTrackStep = 12;
constexpr int kFont = 12;

constexpr int kTerminalPitch = 14;  // a tall part's named terminals, one under the other
constexpr int kCaptionRoom = 26;

// A part with more than three terminals is a tall box: its caption on top, then its terminals
// by name, each where its branch leaves.
bool tall(std::size_t terminals) { return terminals > 3; }
// Four terminals give 26 + 4 * 14 = 82; up to three keep the plain 34.
int boxHeight(std::size_t terminals) {
  return tall(terminals) ? kCaptionRoom + kTerminalPitch * static_cast<int>(terminals)
                         : kBoxHeight;
}

// Where on a part's box a branch leaves it, so that branches of different terminals, and
// those going left and right, never run along each other.
int branchOffset(std::size_t terminal, std::size_t terminals, bool left) {
  // Left and right exits of one terminal are 4 apart, so two nets leaving a box on opposite sides
  // never share a height.
  const int side = left ? -2 : 2;
  if (tall(terminals))
    return -boxHeight(terminals) / 2 + kCaptionRoom + kTerminalPitch * static_cast<int>(terminal) +
           kTerminalPitch / 2 + side;
  // Spreads the terminals 10 apart around the box's middle: -5 and 5 for two, -10, 0 and 10 for
  // three. The side shift then makes the first of two leave at -7 on the left or -3 on the right.
  const int centred = 10 * static_cast<int>(terminal) - 5 * (static_cast<int>(terminals) - 1);
  return centred + side;
}

// Expects a circuit that has been read successfully; terminal and pin lookups here are not checked
// for a miss.
std::string schematic(const Circuit& c, const Board& board, base::Lang lang) {
  const std::size_t pins = c.signalPins().size();
  // Only signal pins may be passed. GND, VCC or an unknown name would give the list's size, which
  // is past the end of the per-pin vectors.
  const auto pinIndex = [&](const std::string& pin) {
    return static_cast<std::size_t>(std::find(c.signalPins().begin(), c.signalPins().end(), pin) -
                                    c.signalPins().begin());
  };
  // The rails are left out so that a part touching only ground or supply is not taken as hanging
  // from a pin.
  const auto isSignal = [](const Endpoint& e) {
    return e.pin && *e.pin != "GND" && *e.pin != "VCC";
  };

  // Depth and pin of each part, breadth first from the pins; unreached parts get depth 1.
  struct Place {
    // 0 means not reached yet, and pin is set only together with a depth above 0. Code that reads
    // pin must therefore check depth first.
    int depth = 0;
    std::optional<std::size_t> pin;
  };
  std::vector<Place> place(c.parts().size());
  std::deque<int> queue;
  for (const Net& net : c.nets()) {
    // When a net holds several signal pins, its parts hang from the first one listed.
    const auto seed = std::find_if(net.endpoints.begin(), net.endpoints.end(), isSignal);
    if (seed == net.endpoints.end()) continue;
    for (const Endpoint& e : net.endpoints)
      if (e.part >= 0 && place[static_cast<std::size_t>(e.part)].depth == 0) {
        // Depth is set as the part is queued, so a part on several pin nets is queued once and
        // keeps the pin of the earliest net.
        place[static_cast<std::size_t>(e.part)] = {1, pinIndex(*seed->pin)};
        queue.push_back(e.part);
      }
  }
  while (!queue.empty()) {
    const int part = queue.front();
    queue.pop_front();
    const Place from = place[static_cast<std::size_t>(part)];
    // This walk follows every net of the part, rails included. For pin, resistor, LED, ground, the
    // resistor gets depth 1 and the LED 2; another unreached part on that ground net gets 3.
    for (const Net& net : c.nets()) {
      if (std::none_of(net.endpoints.begin(), net.endpoints.end(),
                       [&](const Endpoint& e) { return e.part == part; }))
        continue;
      for (const Endpoint& e : net.endpoints)
        if (e.part >= 0 && place[static_cast<std::size_t>(e.part)].depth == 0) {
          place[static_cast<std::size_t>(e.part)] = {from.depth + 1, from.pin};
          queue.push_back(e.part);
        }
    }
  }

  // Lanes: each pin gets as many as its busiest column needs; each unreached part one more.
  std::map<std::pair<int, std::size_t>, int> inSlot;
  // A part's position among those with the same depth and pin, counted from 0 in part order.
  std::vector<int> nth(c.parts().size(), 0);
  std::vector<int> lanesOfPin(pins, 1);
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    if (place[i].depth == 0) continue;
    // With three parts at depth 1 and one at depth 2 on the same pin, the positions are 0, 1, 2
    // and 0, so the pin needs three lanes.
    nth[i] = inSlot[{place[i].depth, *place[i].pin}]++;
    lanesOfPin[*place[i].pin] = std::max(lanesOfPin[*place[i].pin], nth[i] + 1);
  }
  // A running sum: pins needing 3 and 1 lanes start at lanes 0 and 3, and lanes ends at 4.
  std::vector<int> firstLane(pins, 0);
  int lanes = 0;
  for (std::size_t p = 0; p < pins; ++p) {
    firstLane[p] = lanes;
    lanes += lanesOfPin[p];
  }
  std::vector<int> lane(c.parts().size());
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    // Unreached parts have no pin to look up, so they take fresh lanes below those of all pins.
    // Setting their depth to 1 puts them in the first column.
    if (place[i].depth == 0) {
      place[i].depth = 1;
      lane[i] = lanes++;
    } else {
      lane[i] = firstLane[*place[i].pin] + nth[i];
    }
  }
  // A ground row below falls back to the bottom of lane 0, so that lane has to exist.
  lanes = std::max(lanes, 1);
  // Each lane as high as its tallest part needs.
  std::vector<int> laneHeight(static_cast<std::size_t>(lanes), kLanePitch);
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    int& h = laneHeight[static_cast<std::size_t>(lane[i])];
    // Keeps the same 30 of free space around a tall box: a height of 82 makes the lane 112.
    h = std::max(h, boxHeight(c.parts()[i].terminals.size()) + kLanePitch - kBoxHeight);
  }
  // Holds one entry more than there are lanes, so the bottom of lane l is the top of l + 1. The
  // first top is 56 - 32 = 24, which centres an ordinary first lane on 56.
  std::vector<int> laneTop(static_cast<std::size_t>(lanes) + 1, kFirstLane - kLanePitch / 2);
  for (std::size_t l = 0; l < laneHeight.size(); ++l) laneTop[l + 1] = laneTop[l] + laneHeight[l];
  const auto laneY = [&](int l) {
    return laneTop[static_cast<std::size_t>(l)] + laneHeight[static_cast<std::size_t>(l)] / 2;
  };
  const auto laneBottom = [&](int l) { return laneTop[static_cast<std::size_t>(l) + 1]; };
  // One ordinary lane ends at 88 and would need only 120, so the minimum of 190 applies; three
  // lanes end at 216 and give 248.
  const int height = std::max(190, laneTop.back() + kLanePitch / 2);

  // Columns: as wide as their widest caption.
  int depths = 1;
  for (const Place& p : place) depths = std::max(depths, p.depth);
  std::vector<std::string> captions;
  // Indexed by depth, so entry 0 stays unused; by now each part has a depth of at least 1.
  std::vector<int> columnWidth(static_cast<std::size_t>(depths) + 1, 78);
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    captions.push_back(partCaption(c.parts()[i], lang));
    int& width = columnWidth[static_cast<std::size_t>(place[i].depth)];
    // The 16 is room beside the text, 8 on each side of the centred caption.
    width = std::max(width, svg::textWidth(captions.back(), kFont) + 16);
  }
  int pinBoxWidth = 44;
  for (const std::string& pin : c.signalPins())
    pinBoxWidth = std::max(pinBoxWidth, svg::textWidth(c.pinLabel(pin, board), kFont) + 12);

  // Each net's channel: beside the pins when it reaches a pin, else right of its nearest part.
  struct Trunk {
    // Channel 0 lies between the pins and column 1; channel d lies to the right of column d.
    std::size_t channel = 0;
    int top = 0, bottom = 0;
    int groundY = 0;  // the row between lanes along which it reaches the ground rail
    std::size_t track = 0;
  };
  std::vector<Trunk> trunks(c.nets().size());
  const auto partY = [&](const Endpoint& e) { return laneY(lane[static_cast<std::size_t>(e.part)]); };
  // For part endpoints only. The side matters because a terminal's two exits differ in height.
  const auto branchY = [&](const Endpoint& e, bool left) {
    const auto terminals = *terminalsOf(c.kind(e.part));
    const auto index = static_cast<std::size_t>(
        std::find(terminals.begin(), terminals.end(), e.terminal) - terminals.begin());
    return partY(e) + branchOffset(index, terminals.size(), left);
  };
  for (std::size_t n = 0; n < c.nets().size(); ++n) {
    const Net& net = c.nets()[n];
    Trunk& t = trunks[n];
    // A nearest depth beyond the last column means that no part has been found on the net.
    int nearest = depths + 1, lowestLane = -1;
    for (const Endpoint& e : net.endpoints) {
      if (e.part >= 0) {
        nearest = std::min(nearest, place[static_cast<std::size_t>(e.part)].depth);
        lowestLane = std::max(lowestLane, lane[static_cast<std::size_t>(e.part)]);
      } else if (isSignal(e)) {
        lowestLane = std::max(lowestLane, firstLane[pinIndex(*e.pin)]);
      }
    }
    const bool toPin = std::any_of(net.endpoints.begin(), net.endpoints.end(), isSignal);
    // A net joining parts at depths 2 and 3 without a signal pin runs in channel 2, between them.
    // A net of rail pins alone falls back to channel 0.
    t.channel = toPin || nearest > depths ? 0 : static_cast<std::size_t>(nearest);
    // The lower edge of the lowest lane the net touches. Boxes are centred in lanes at least 30
    // higher than they are, so a wire along this edge passes below them on its way to the rail.
    t.groundY = laneBottom(std::max(lowestLane, 0));
    // Starts outside any real height so that the first covered point sets both ends. A net without
    // endpoints keeps these values and is skipped from here on.
    t.top = 1 << 20;
    t.bottom = -(1 << 20);
    // Widens the span the trunk may need. Horizontal positions are still unknown, since they
    // depend on the tracks and the tracks on these spans, so a part counts with both of its
    // possible exits.
    const auto cover = [&](int y) {
      t.top = std::min(t.top, y);
      t.bottom = std::max(t.bottom, y);
    };
    for (const Endpoint& e : net.endpoints) {
      if (e.pin == "GND")
        cover(t.groundY);
      else if (e.pin == "VCC")
        cover(kSupplyY);
      else if (e.pin)
        cover(laneY(firstLane[pinIndex(*e.pin)]));
      else
        cover(branchY(e, true)), cover(branchY(e, false));  // where its branch may leave the box
    }
  }
  // Trunks that share a channel take tracks side by side where their spans meet.
  std::vector<std::size_t> tracks(static_cast<std::size_t>(depths) + 1, 1);
  for (std::size_t ch = 0; ch <= static_cast<std::size_t>(depths); ++ch) {
    std::vector<std::size_t> here;
    for (std::size_t n = 0; n < c.nets().size(); ++n)
      if (trunks[n].channel == ch && !c.nets()[n].endpoints.empty()) here.push_back(n);
    // Going from the top down means a track only has to remember where its last trunk ended.
    // Trunks with equal tops keep their net order, so the same circuit gives the same drawing.
    std::stable_sort(here.begin(), here.end(),
                     [&](std::size_t a, std::size_t b) { return trunks[a].top < trunks[b].top; });
    // The lowest point used on each track. A trunk ending at 100 shuts out one starting at 108,
    // but one starting at 109 may follow on the same track.
    std::vector<int> trackEnd;
    for (std::size_t n : here) {
      std::size_t k = 0;
      while (k < trackEnd.size() && trackEnd[k] + 8 >= trunks[n].top) ++k;
      if (k == trackEnd.size()) trackEnd.push_back(0);
      trackEnd[k] = trunks[n].bottom;
      trunks[n].track = k;
    }
    // At least 1 even for an empty channel: the widths below subtract 1 from this unsigned count,
    // which would wrap around at 0.
    tracks[ch] = std::max<std::size_t>(1, trackEnd.size());
  }

  // Across: pin boxes, then channel 0, column 1, channel 1, … and the ground rail.
  const int pinX = 12 + pinBoxWidth + 2;
  std::vector<int> channelStart(static_cast<std::size_t>(depths) + 1), channelWidth(channelStart.size());
  std::vector<int> columnCentre(channelStart.size());
  int x = pinX;
  for (std::size_t ch = 0; ch <= static_cast<std::size_t>(depths); ++ch) {
    // Each column sits directly before the channel of the same number; channel 0 has none and
    // follows the pin boxes.
    if (ch > 0) {
      columnCentre[ch] = x + columnWidth[ch] / 2;
      x += columnWidth[ch];
    }
    channelStart[ch] = x;
    // Three tracks need 2 * 12 + 28 = 52. Channel 0 is never below 64, the others never below 40.
    channelWidth[ch] =
        std::max(ch == 0 ? 64 : 40, kTrackStep * static_cast<int>(tracks[ch] - 1) + 28);
    x += channelWidth[ch];
  }
  const int groundX = x;
  const int width = groundX + 26;
  // Centres the group of tracks in its channel: three tracks use 24, so in a channel 64 wide they
  // stand at 20, 32 and 44 from its start. Needs the final tracks and channel positions.
  const auto trunkX = [&](const Trunk& t) {
    const int used = kTrackStep * static_cast<int>(tracks[t.channel] - 1);
    return channelStart[t.channel] + (channelWidth[t.channel] - used) / 2 +
           kTrackStep * static_cast<int>(t.track);
  };

  svg::Writer out(width, height);
  if (c.gndUsed()) {
    out.empty("line", {attr("x1", groundX), attr("y1", 36), attr("x2", groundX),
                       attr("y2", height - 24), attr("stroke", "#3b82f6"),
                       attr("stroke-width", "3"), attr("data-rail", "gnd")});
    out.element("text",
                {attr("x", groundX), attr("y", height - 8), attr("text-anchor", "middle"),
                 attr("fill", "#60a5fa"), attr("font-size", kFont)},
                "GND");
  }
  if (c.vccUsed()) {
    out.empty("line", {attr("x1", pinX), attr("y1", kSupplyY), attr("x2", groundX),
                       attr("y2", kSupplyY), attr("stroke", "#f87171"),
                       attr("stroke-width", "2.5"), attr("data-rail", "vcc")});
    out.element("text",
                {attr("x", pinX - 6), attr("y", kSupplyY + 4), attr("text-anchor", "end"),
                 attr("fill", "#fca5a5"), attr("font-size", kFont)},
                escape(c.pinLabel("VCC", board)));
  }

  // Collected across all nets and drawn after the wires. As a set it keeps one dot where several
  // nets meet a rail at the same point.
  std::set<std::pair<int, int>> dots;
  for (std::size_t n = 0; n < c.nets().size(); ++n) {
    const Net& net = c.nets()[n];
    if (net.endpoints.empty()) continue;
    const Trunk& t = trunks[n];
    const int tx = trunkX(t);
    const std::string colour(netColour(net));
    const std::string id = std::to_string(n);
    // Branches meeting the trunk, by height: whether one comes from the left and one from the right.
    std::map<int, std::pair<bool, bool>> meets;
    std::vector<std::pair<int, int>> branches;  // from x, at y
    for (const Endpoint& e : net.endpoints) {
      // The supply needs no branch, because the trunk itself is extended up to that rail below.
      if (e.pin == "VCC") continue;
      if (e.pin == "GND") {
        // The ground rail is to the right of every channel, so this branch always arrives from the
        // right.
        meets[t.groundY].second = true;
        branches.emplace_back(groundX, t.groundY);
        continue;
      }
      int fromX = pinX, y = 0;
      if (e.pin) {
        y = laneY(firstLane[pinIndex(*e.pin)]);
      } else {
        const auto p = static_cast<std::size_t>(e.part);
        // The branch starts at the column's centre, and the box painted over it later hides the
        // part inside. Starting there also lets one comparison with the trunk tell which side the
        // wire leaves by.
        fromX = columnCentre[static_cast<std::size_t>(place[p].depth)];
        y = branchY(e, tx < fromX);
      }
      (fromX < tx ? meets[y].first : meets[y].second) = true;
      branches.emplace_back(fromX, y);
    }
    // Shrinks the trunk to the heights its branches really use, since the planned span allowed for
    // both exits of each part. The two ends start swapped so that the first height replaces both.
    int top = t.bottom, bottom = t.top;
    for (const auto& [y, sides] : meets) top = std::min(top, y), bottom = std::max(bottom, y);
    // The supply rail has no entry in meets, so the trunk's top is raised to it here.
    if (net.hasPin("VCC")) top = kSupplyY;
    out.empty("line", {attr("x1", tx), attr("y1", top), attr("x2", tx), attr("y2", bottom),
                       attr("stroke", colour), attr("stroke-width", "2.5"), attr("data-net", id)});
    for (const auto& [fromX, y] : branches)
      out.empty("path", {attr("d", "M" + svg::number(fromX) + "," + svg::number(y) + " H" +
                                       svg::number(tx)),
                         attr("fill", "none"), attr("stroke", colour), attr("stroke-width", "2.5"),
                         attr("data-net", id)});
    // A dot wherever three or more wires meet.
    for (const auto& [y, sides] : meets) {
      // Counts the trunk going up and down and the branches to the left and right. A corner has 2
      // and gets no dot; a trunk end with branches on both sides has 3 and does.
      const int wires = (y > top) + (y < bottom) + sides.first + sides.second;
      if (wires >= 3) dots.insert({tx, y});
    }
    // The trunk's joint with the supply rail is not in meets, so it gets its dot here, except at
    // the rail's two ends, where the wires only turn a corner.
    if (net.hasPin("VCC") && top < bottom && tx > pinX && tx < groundX) dots.insert({tx, top});
    // The same for the ground rail, whose line runs from 36 to height - 24.
    if (net.hasPin("GND") && t.groundY > 36 && t.groundY < height - 24)
      dots.insert({groundX, t.groundY});
  }
  for (const auto& [dx, dy] : dots)
    out.empty("circle", {attr("cx", dx), attr("cy", dy), attr("r", 4), attr("fill", "#e2e8f0")});

  for (const std::string& pin : c.signalPins()) {
    // A pin stands in the first of its lanes, the height its nets used for their branches.
    const int y = laneY(firstLane[pinIndex(pin)]);
    out.empty("rect", {attr("x", 12), attr("y", y - 12), attr("width", pinBoxWidth),
                       attr("height", 24), attr("rx", 5), attr("fill", "#0e3a52"),
                       attr("stroke", "#38bdf8"), attr("stroke-width", "1.5"),
                       attr("data-pin", pin)});
    out.element("text",
                {attr("x", 12 + pinBoxWidth / 2), attr("y", y + 4), attr("text-anchor", "middle"),
                 attr("fill", "#7dd3fc"), attr("font-size", kFont), attr("font-weight", "bold")},
                escape(c.pinLabel(pin, board)));
    // Marks the point just right of the pin box where the pin's branches begin.
    out.empty("circle", {attr("cx", pinX), attr("cy", y), attr("r", 4), attr("fill", "#fcd34d")});
  }
  for (std::size_t i = 0; i < c.parts().size(); ++i) {
    const bool led = c.kind(static_cast<int>(i)) == "led";
    const auto column = static_cast<std::size_t>(place[i].depth);
    // A box takes the full column width, so boxes in a column line up and their right edges meet
    // the start of the next channel.
    const int cx = columnCentre[column], cy = laneY(lane[i]), w = columnWidth[column];
    const auto terminals = c.parts()[i].terminals;
    const int h = boxHeight(terminals.size());
    out.open("g", {attr("data-part", i)});
    out.element("title", {}, escape(partName(c, static_cast<int>(i), lang)));
    if (led)
      out.empty("rect", {attr("x", cx - w / 2), attr("y", cy - h / 2), attr("width", w),
                         attr("height", h), attr("rx", 6),
                         attr("fill", ledFill(c.parts()[i])), attr("stroke", "#ef4444"),
                         attr("stroke-width", "2"), attr("data-glow", "led")});
    else
      out.empty("rect", {attr("x", cx - w / 2), attr("y", cy - h / 2), attr("width", w),
                         attr("height", h), attr("rx", 6), attr("fill", "#e6cfa6"),
                         attr("stroke", "#b89b6a"), attr("stroke-width", "2")});
    // A tall box keeps its caption in the 26 reserved at the top, clear of the terminal names; a
    // plain box has it in the middle.
    const int captionY = tall(terminals.size()) ? cy - h / 2 + 18 : cy + 4;
    out.element("text",
                {attr("x", cx), attr("y", captionY), attr("text-anchor", "middle"),
                 attr("fill", "#3a2f17"), attr("font-size", kFont), attr("font-weight", "bold")},
                escape(captions[i]));
    // A tall part names its terminals where their wires leave it.
    if (tall(terminals.size()))
      for (std::size_t t = 0; t < terminals.size(); ++t)
        out.element("text",
                    {attr("x", cx - w / 2 + 6),
                     attr("y", cy + branchOffset(t, terminals.size(), false) + 2),
                     attr("fill", "#5b4a26"), attr("font-size", kFont)},
                    std::string(terminals[t]));
    out.close("g");
  }
  return out.finish();
}

}  // namespace

// Uses a fixed size and fixed places, with only the name and the LED label taken from the board,
// so it needs no circuit and cannot fail on one.
std::string emptyCircuitDrawing(const Board& board, base::Lang lang) {
  svg::Writer out(460, 150);
  out.empty("rect",
            {attr("x", 60), attr("y", 22), attr("width", 320), attr("height", 100), attr("rx", 14),
             attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", "2")});
  out.element("text",
              {attr("x", 220), attr("y", 46), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", "12"), attr("font-weight", "bold")},
              escape(base::asciiUpper(board.name)));
  out.empty("circle", {attr("cx", 290), attr("cy", 82), attr("r", 9), attr("fill", "#fde68a"),
                       attr("stroke", "#f59e0b"), attr("stroke-width", "2"),
                       attr("data-board-led", "13")});
  out.element("text",
              {attr("x", 290), attr("y", 64), attr("text-anchor", "middle"),
               attr("fill", "#67e8f9"), attr("font-size", "12"), attr("font-weight", "bold")},
              escape(board.labels.led));
  out.element("text",
              {attr("x", 220), attr("y", 140), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", "12")},
              lang == base::Lang::zh ? "它就在板子上——不用接线 ✨"
                                     : "It's on the board — no wiring needed ✨");
  return out.finish();
}

// For a circuit that is already read, so nothing is validated again and there is no error to
// return.
std::string renderSchematic(const Circuit& circuit, const Board& board, base::Lang lang) {
  if (circuit.empty()) return emptyCircuitDrawing(board, lang);
  return schematic(circuit, board, lang);
}

std::expected<std::optional<Circuit>, std::string> drawable(const Json& record) {
  const Json* parts = base::member(record, "parts");
  // Checked before reading, so a record with an empty part list counts as empty whatever else it
  // holds. A missing or non-array list goes on to Circuit::read.
  if (parts != nullptr && parts->is_array() && parts->empty()) return std::nullopt;
  auto read = Circuit::read(record);
  if (!read) return std::unexpected("the circuit cannot be drawn: " + joinedErrors(read.error()));
  // Moves the circuit out of the local result, which is not used again.
  return std::move(*read);
}

std::expected<std::string, std::string> renderSchematic(const Json& circuit, const Board& board,
                                                        base::Lang lang) {
  auto c = drawable(circuit);
  // The result has three outcomes: an error is passed on, an empty optional gives the bare board,
  // and a circuit is drawn. The error must be ruled out before the optional inside is looked at.
  if (!c) return std::unexpected(c.error());
  if (!*c) return emptyCircuitDrawing(board, lang);
  return schematic(**c, board, lang);
}

}  // namespace wirelet::curriculum
