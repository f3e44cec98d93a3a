/*
 * Copies the pattern from left to right and swaps known names for their values; an opening brace
 * with no closing one ends the search.
 */
#include "base/fill_text.h"

namespace wirelet::base {

std::string fillText(std::string_view pattern, std::initializer_list<Placeholder> values) {
  std::string text;
  text.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) break;
    text.append(pattern, i, open - i);
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const Placeholder* match = nullptr;
    // No early exit: if a name is listed twice, the last one wins.
    for (const auto& value : values)
      if (value.first == name) match = &value;
    if (match != nullptr) {
      text += match->second;
      i = close + 1;
    } else {
      // Copies only the brace, so with x = 1 "{a{x}" still becomes "{a1".
      text += '{';
      i = open + 1;
    }
  }
  text.append(pattern.substr(i));
  return text;
}

}  // namespace wirelet::base
