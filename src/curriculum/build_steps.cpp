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
  if (kind == "rgb_led")
    return zh ? zhJoin({"把", name, "插在", in, "——最长的脚（公共端）插", legOf("common"), "。"})
              : "Put the " + name + " in " + in + " — longest leg (common) in " + legOf("common") +
                    ".";
  // Modules and sensors: which pin goes where, by what is printed beside it.
  static constexpr std::array<TerminalWords, 6> kMarked{{
      {"tmp36", "vs", "flat side towards you, +Vs", "平的一面朝你，+Vs 脚"},
      {"ultrasonic", "vcc", "its eyes looking out, VCC", "两只“眼睛”朝外，VCC 针脚"},
      {"joystick", "gnd", "its pins towards you, GND", "针脚朝你，GND 针脚"},
      {"pir", "vcc", "dome up, VCC", "白色圆顶朝上，VCC 针脚"},
      {"slide_switch", "common", "middle leg", "中间的脚"},
      {"tilt_switch", "a", "either way round, one leg", "不分方向，一只脚"},
  }};
  for (const TerminalWords& m : kMarked)
    if (m.kind == kind)
      return zh ? zhJoin({"把", name, "插在", in, "——", m.zh, "插", legOf(m.terminal), "。"})
                : "Put the " + name + " in " + in + " — " + std::string(m.en) + " in " +
                      legOf(m.terminal) + ".";
  if (kind == "diode")
    return zh ? zhJoin({"把", name, "插在", in, "——有色环的一头（负极）插", legOf("cathode"), "。"})
              : "Put the " + name + " in " + in + " — the end with the band in " +
                    legOf("cathode") + ".";
  if (zh) {
    if (kind == "led") return zhJoin({"把", name, "插在", in, "——长脚插", legOf("anode"), "。"});
    if (kind == "resistor") return zhJoin({"把", value, "电阻插在", in, "。"});
    if (kind == "photoresistor") return zhJoin({"把", name, "插在", in, "。"});
    if (kind == "capacitor")
      return zhJoin({"把", value, "电容插在", in, "——长脚（+）插", legOf("pos"), "。"});
    if (kind == "buzzer" || kind == "piezo")
      return zhJoin({"把", name, "插在", in, "——", "+", "脚插", legOf("pos"), "。"});
    if (kind == "potentiometer")
      return zhJoin({"把", name, "插在", in, "——中间的脚插", legOf("wiper"), "。"});
    if (kind == "npn")
      return zhJoin({"把", name, "插在", in, "——基极", legOf("base"), "，集电极",
                     legOf("collector"), "，发射极", legOf("emitter"), "。"});
    // A push button sits across the centre gap, as real ones do.
    return zhJoin({"把", name, "跨在中间的槽上，四个脚插在", in, "。"});
  }
  const std::string valued = value.empty() ? "" : value + " ";
  if (kind == "led") return "Put the " + name + " in " + in + " — long leg in " + legOf("anode") + ".";
  if (kind == "resistor") return "Put the " + valued + "resistor in " + in + ".";
  if (kind == "photoresistor") return "Put the " + name + " in " + in + ".";
  if (kind == "capacitor")
    return "Put the " + valued + "capacitor in " + in + " — long leg (+) in " + legOf("pos") + ".";
  if (kind == "buzzer" || kind == "piezo")
    return "Put the " + name + " in " + in + " — its + leg in " + legOf("pos") + ".";
  if (kind == "potentiometer")
    return "Put the " + name + " in " + in + " — middle leg in " + legOf("wiper") + ".";
  if (kind == "npn")
    return "Put the " + name + " in " + in + " — base " + legOf("base") + ", collector " +
           legOf("collector") + ", emitter " + legOf("emitter") + ".";
  return "Put the " + name + " across the middle gap, legs in " + in + ".";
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
