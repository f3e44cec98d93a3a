/*
 * Turns circuit parts into words for a child, in English or Chinese. kindName reads the catalogue,
 * baseName puts a colour before it, and partCaption and partName add a value or a number.
 * neededParts builds its own wording from the shop names and counts equal results, and fillNeeded
 * sets that list into a lesson text. Words without a translation pass through unchanged, so no
 * lookup here can fail.
 */
#include "curriculum/part_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace wirelet::curriculum {

namespace {

// `key` is the spelling used in the circuit; `en` and `zh` are what is shown.
struct Name {
  std::string_view key, en, zh;
};

// Values that are words, in the child's language.
constexpr std::array<Name, 1> kValueNames{{
    {"common anode", "common anode", "共阳"},
}};

// A colour missing here still works: it is shown as the circuit spells it, in both languages.
constexpr std::array<Name, 6> kColourNames{{
    {"red", "red", "红色"},
    {"green", "green", "绿色"},
    {"blue", "blue", "蓝色"},
    {"yellow", "yellow", "黄色"},
    {"white", "white", "白色"},
    {"orange", "orange", "橙色"},
}};

// On a miss the result is a view of the caller's own `key`, so it must be used or copied while
// that string lives; the callers here copy it at once.
template <std::size_t N>
std::string_view lookUp(const std::array<Name, N>& table, std::string_view key, base::Lang lang) {
  for (const Name& name : table)
    if (name.key == key) return lang == base::Lang::zh ? name.zh : name.en;
  return key;
}

// Colour and kind: "red LED", "红色 LED".
std::string baseName(const CircuitPart& part, base::Lang lang) {
  std::string name(kindName(part.kind, lang));
  if (!part.color.empty()) name = std::string(lookUp(kColourNames, part.color, lang)) + " " + name;
  return name;
}

}  // namespace

// For an unknown kind the returned view is the argument itself and lives no longer than it does.
std::string_view kindName(std::string_view kind, base::Lang lang) {
  const PartKind* entry = findPartKind(kind);
  if (entry == nullptr) return kind;
  return lang == base::Lang::zh ? entry->zh : entry->en;
}

std::string partCaption(const CircuitPart& part, base::Lang lang) {
  std::string caption = baseName(part, lang);
  if (!part.value.empty()) caption += " " + std::string(lookUp(kValueNames, part.value, lang));
  return caption;
}

// `part` must be a valid index into the circuit's parts. Names are compared with their colour, so
// one red and one green LED both stay unnumbered.
std::string partName(const Circuit& circuit, int part, base::Lang lang) {
  const auto& parts = circuit.parts();
  const std::string name = baseName(parts[static_cast<std::size_t>(part)], lang);
  // `same` ends as the total, `number` is the count when `part` was reached. With buttons at 0, 2
  // and 3, part 2 gets number 2 and the total 3: "button 2".
  int same = 0, number = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (baseName(parts[i], lang) != name) continue;
    ++same;
    if (static_cast<int>(i) == part) number = same;
  }
  return same > 1 ? name + " " + std::to_string(number) : name;
}

std::vector<std::string> neededParts(const Circuit& circuit, base::Lang lang) {
  const bool zh = lang == base::Lang::zh;
  const auto& parts = circuit.parts();
  // A colour is worth saying only where parts of one kind come in several.
  const auto coloursDiffer = [&](const CircuitPart& part) {
    // An empty colour counts as a different one, so a red LED beside an LED with no colour is
    // still called red.
    return std::any_of(parts.begin(), parts.end(), [&](const CircuitPart& other) {
      return other.kind == part.kind && other.color != part.color;
    });
  };
  // A vector searched in turn, not a map, because the list must keep the order of first
  // appearance.
  std::vector<std::pair<std::string, int>> counted;
  for (const CircuitPart& part : parts) {
    const PartKind* entry = findPartKind(part.kind);
    std::string name(kindName(part.kind, lang));
    if (entry != nullptr && !(zh ? entry->buyZh : entry->buyEn).empty())
      name = zh ? entry->buyZh : entry->buyEn;
    if (!part.color.empty() && coloursDiffer(part))
      name = std::string(lookUp(kColourNames, part.color, lang)) + " " + name;
    // For these kinds the value is turned into a bracketed note instead of a prefix; anything but
    // "common anode", also an empty value, reads as common cathode.
    if (entry != nullptr && entry->common) {
      const bool anode = part.value == "common anode";
      name += zh ? (anode ? "（共阳）" : "（共阴）") : (anode ? " (common anode)" : " (common cathode)");
    } else if (!part.value.empty()) {
      name = part.value + " " + name;  // "220Ω resistor", "10kΩ 电阻"
    }
    // Equality is judged on the finished text, so 220Ω and 10kΩ resistors stay separate items.
    bool found = false;
    for (auto& [item, count] : counted)
      if (item == name) found = (++count, true);
    if (!found) counted.emplace_back(std::move(name), 1);
  }
  std::vector<std::string> list;
  for (const auto& [name, count] : counted)
    list.push_back(count > 1 ? std::to_string(count) + " × " + name : name);
  return list;
}

std::string fillNeeded(std::string_view text, const Circuit& circuit, base::Lang lang) {
  std::string list;
  for (const std::string& item : neededParts(circuit, lang))
    list += list.empty() ? item : (list.ends_with("）") ? "· " : " · ") + item;
  std::string filled;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find("{parts}", at);
    // Without a further "{parts}", found is npos and substr stops at the end of the text, so this
    // line also adds the tail before the loop ends.
    filled += text.substr(at, found - at);
    if (found == std::string_view::npos) break;
    filled += list;
    // 7 is the length of "{parts}". The search goes on in `text`, so the inserted list is never
    // searched itself.
    at = found + 7;
    // Chinese runs the dot up to a full-width bracket: "旋钮（电位器）· 杜邦线".
    if (list.ends_with("）") && text.substr(at).starts_with(" ·")) ++at;
  }
  return filled;
}

}  // namespace wirelet::curriculum
