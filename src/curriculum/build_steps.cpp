// The build steps: what a child reads under the breadboard picture (and the tutor in its
// prompt), made from a plan only when asked for, in the language asked for.
#include <algorithm>
#include <array>
#include <initializer_list>

#include "curriculum/breadboard_plan.h"
#include "curriculum/part_names.h"

namespace wirelet::curriculum {

namespace {

std::string pinWords(std::string_view pin, const Circuit& circuit, const Board& board,
                     base::Lang lang) {
  std::string label = circuit.pinLabel(pin, board);
  if (label.ends_with(" ~")) label.resize(label.size() - 2);
  if (label.starts_with("Pin ")) {
    const std::string number = label.substr(4);
    return lang == base::Lang::zh ? number + " 号引脚" : "pin " + number;
  }
  return lang == base::Lang::zh ? label + " 引脚" : label;
}

// What the child is told of one terminal of a kind of part, in both languages.
struct TerminalWords {
  std::string_view kind, terminal, en, zh;
};

// A wire of a part beside the breadboard, by its colour: "the servo's orange wire (signal)".
std::string besideWireWords(const WireEnd& end, const Circuit& circuit, base::Lang lang) {
  static constexpr std::array<TerminalWords, 5> kWires{{
      {"servo", "signal", "orange wire (signal)", "橙色线（信号）"},
      {"servo", "vplus", "red wire (+)", "红色线（+）"},
      {"servo", "gnd", "brown wire (−)", "棕色线（−）"},
      {"motor", "a", "red wire", "红线"},
      {"motor", "b", "black wire", "黑线"},
  }};
  const std::string name = partName(circuit, end.part, lang);
  for (const TerminalWords& wire : kWires)
    if (wire.kind == circuit.kind(end.part) && wire.terminal == end.terminal)
      return lang == base::Lang::zh ? name + "的" + std::string(wire.zh)
                                    : "the " + name + "'s " + std::string(wire.en);
  return name + " " + end.terminal;
}

std::string endWords(const WireEnd& end, const Circuit& circuit, const Board& board,
                     base::Lang lang) {
  const bool zh = lang == base::Lang::zh;
  switch (end.kind) {
    case WireEnd::Kind::hole:
      return holeName(end.hole);
    case WireEnd::Kind::pin:
      return pinWords(end.pin, circuit, board, lang);
    case WireEnd::Kind::part:
      return besideWireWords(end, circuit, lang);
    case WireEnd::Kind::rail:
      switch (end.rail) {
        case Rail::plusTop:
          return zh ? "上方的 + 电源轨" : "the top + rail";
        case Rail::minusTop:
          return zh ? "上方的 − 电源轨" : "the top − rail";
        case Rail::plusBottom:
          return zh ? "下方的 + 电源轨" : "the bottom + rail";
        case Rail::minusBottom:
          return zh ? "下方的 − 电源轨" : "the bottom − rail";
      }
  }
  return "";
}

std::string listWords(const std::vector<std::string>& items, base::Lang lang) {
  const bool zh = lang == base::Lang::zh;
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? (zh ? " 和 " : " and ") : (zh ? "、" : ", ");
    out += items[i];
  }
  return out;
}

// Chinese pieces joined as Chinese is typeset: a space only between Chinese and a Latin letter or
// digit, none next to Chinese punctuation.
std::string zhJoin(std::initializer_list<std::string_view> pieces) {
  static constexpr std::array<std::string_view, 7> kPunctuation{"。", "，", ",", "、", "——", "：", ":"};
  const auto punctuation = [](std::string_view text, bool atEnd) {
    return std::any_of(kPunctuation.begin(), kPunctuation.end(), [&](std::string_view p) {
      return atEnd ? text.ends_with(p) : text.starts_with(p);
    });
  };
  std::string out;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    // Letters, digits and symbols such as Ω and µ are narrow: below U+0800, one or two bytes.
    const auto narrowLead = [](unsigned char c) { return c < 0x80 || (c >= 0xC0 && c < 0xE0); };
    std::size_t last = out.size();
    while (last > 0 && (static_cast<unsigned char>(out[last - 1]) & 0xC0) == 0x80) --last;
    const bool latinEdge = (last > 0 && narrowLead(static_cast<unsigned char>(out[last - 1]))) ||
                           narrowLead(static_cast<unsigned char>(piece.front()));
    if (!out.empty() && latinEdge && out.back() != ' ' && piece.front() != ' ' &&
        !punctuation(out, true) && !punctuation(piece, false))
      out += ' ';
    out += piece;
  }
  return out;
}

// `name` is what the child calls the part ("red LED", "button 2").
std::string partStep(const PlacedPart& placed, const std::string& value, const std::string& name,
                     base::Lang lang) {
  const bool zh = lang == base::Lang::zh;
  std::vector<std::string> holes;
  for (const auto& [terminal, hole] : placed.legs) holes.push_back(holeName(hole));
  for (const auto& [terminal, hole] : placed.alsoIn) holes.push_back(holeName(hole));
  const auto legOf = [&](std::string_view terminal) {
    for (const auto& [leg, hole] : placed.legs)
      if (leg == terminal) return holeName(hole);
    return std::string();
  };
  const std::string in = listWords(holes, lang);
  const std::string& kind = placed.kind;
  // Parts with many legs are told by where their rows begin and end.
  const auto span = [&](std::size_t from, std::size_t to) {
    return holeName(placed.legs[from].second) + "–" + holeName(placed.legs[to].second);
  };
  if (sitsBeside(kind))
    return zh ? zhJoin({"把", name, "放在面包板下方。"})
              : "Put the " + name + " below the breadboard.";
  if (kind == "lcd1602")
    return zh ? zhJoin({"把", name, "的 16 个针脚插在", span(0, 15), "——1 号针脚（VSS）插",
                        legOf("vss"), "，屏幕在面包板下方。"})
              : "Put the " + name + "'s 16 pins in " + span(0, 15) + " — pin 1 (VSS) in " +
                    legOf("vss") + ", the screen below the breadboard.";
  if (kind == "seven_segment")
    return zh ? zhJoin({"把", name, "跨在中间的槽上，小数点在右下角，脚插在", span(0, 4), "和",
                        span(5, 8), "。"})
              : "Put the " + name + " across the middle gap, its dot at the bottom right, legs in " +
                    span(0, 4) + " and " + span(5, 8) + ".";
  const PartKind* entry = findPartKind(kind);
  // Some parts are called by their value: "220Ω resistor", "10µF 电容".
  const std::string called =
      entry == nullptr || !entry->namedByValue ? name
      : zh                                     ? zhJoin({value, entry->zh})
                                               : (value.empty() ? "" : value + " ") + std::string(entry->en);
  // Which leg goes where, by what a child sees: the long leg, the band, the printing.
  if (entry != nullptr && !entry->leg.terminal.empty()) {
    const std::string leg = legOf(entry->leg.terminal);
    return zh ? zhJoin({"把", called, "插在", in, "——", entry->leg.zh, "插", leg, "。"})
              : "Put the " + called + " in " + in + " — " + std::string(entry->leg.en) + " in " + leg +
                    ".";
  }
  if (kind == "npn")
    return zh ? zhJoin({"把", name, "插在", in, "——基极", legOf("base"), "，集电极",
                        legOf("collector"), "，发射极", legOf("emitter"), "。"})
              : "Put the " + name + " in " + in + " — base " + legOf("base") + ", collector " +
                    legOf("collector") + ", emitter " + legOf("emitter") + ".";
  // A push button sits across the centre gap, as real ones do.
  if (entry == nullptr || entry->acrossGap)
    return zh ? zhJoin({"把", name, "跨在中间的槽上，四个脚插在", in, "。"})
              : "Put the " + name + " across the middle gap, legs in " + in + ".";
  return zh ? zhJoin({"把", called, "插在", in, "。"}) : "Put the " + called + " in " + in + ".";
}

}  // namespace

std::vector<std::string> BreadboardPlan::steps(const Circuit& circuit, base::Lang lang) const {
  std::vector<std::string> steps;
  if (board == nullptr) return steps;
  for (const PlacedPart& placed : parts)
    steps.push_back(std::to_string(steps.size() + 1) + ". " +
                    partStep(placed, circuit.value(placed.part),
                             partName(circuit, placed.part, lang), lang));
  for (const PlannedWire& w : wires) {
    const std::string from = endWords(w.from, circuit, *board, lang),
                      to = endWords(w.to, circuit, *board, lang);
    steps.push_back(std::to_string(steps.size() + 1) + ". " +
                    (lang == base::Lang::zh ? zhJoin({"用导线把", from, "连到", to, "。"})
                                            : "Wire " + from + " to " + to + "."));
  }
  return steps;
}

}  // namespace wirelet::curriculum
