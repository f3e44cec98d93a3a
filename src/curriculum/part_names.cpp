#include "curriculum/part_names.h"

#include <array>
#include <utility>

namespace wirelet::curriculum {

namespace {

struct Name {
  std::string_view key, en, zh;
};

// Values that are words, in the child's language.
constexpr std::array<Name, 1> kValueNames{{
    {"common anode", "common anode", "共阳"},
}};

constexpr std::array<Name, 6> kColourNames{{
    {"red", "red", "红色"},
    {"green", "green", "绿色"},
    {"blue", "blue", "蓝色"},
    {"yellow", "yellow", "黄色"},
    {"white", "white", "白色"},
    {"orange", "orange", "橙色"},
}};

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

std::string partName(const Circuit& circuit, int part, base::Lang lang) {
  const auto& parts = circuit.parts();
  const std::string name = baseName(parts[static_cast<std::size_t>(part)], lang);
  int same = 0, number = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (baseName(parts[i], lang) != name) continue;
    ++same;
    if (static_cast<int>(i) == part) number = same;
  }
  return same > 1 ? name + " " + std::to_string(number) : name;
}

std::vector<std::string> neededParts(const Circuit& circuit, base::Lang lang) {
  std::vector<std::pair<std::string, int>> counted;
  for (const CircuitPart& part : circuit.parts()) {
    const std::string caption = partCaption(part, lang);
    bool found = false;
    for (auto& [name, count] : counted)
      if (name == caption) found = (++count, true);
    if (!found) counted.emplace_back(caption, 1);
  }
  std::vector<std::string> list;
  for (const auto& [name, count] : counted)
    list.push_back(count > 1 ? std::to_string(count) + " × " + name : name);
  return list;
}

}  // namespace wirelet::curriculum
