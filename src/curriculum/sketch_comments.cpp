/*
 * Lines up the trailing // comments of neighbouring lines in a sketch. The text is split at
 * newlines, each unbroken run of lines with code before a comment gets one shared column, and the
 * lines are joined again. A line that does not qualify ends the run and stays as it is.
 */
#include "curriculum/sketch_comments.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace wirelet::curriculum {

std::string alignComments(const std::string& code) {
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = code.find('\n', from);
    lines.push_back(code.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  // Where a line's trailing comment starts and where the code before it ends; none for a line
  // without code before a comment.
  const auto comment = [](const std::string& line) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const std::size_t slashes = line.find("//");
    if (slashes == std::string::npos) return std::nullopt;
    const std::size_t codeEnd = line.find_last_not_of(' ', slashes == 0 ? 0 : slashes - 1);
    if (slashes == 0 || codeEnd == std::string::npos || line.find_first_not_of(' ') == slashes)
      return std::nullopt;
    return std::pair{slashes, codeEnd + 1};
  };
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i, column = 0;
    while (j < lines.size() && comment(lines[j])) {
      const auto [slashes, codeEnd] = *comment(lines[j]);
      // The furthest comment sets the column, with at least one space after the code: "a;// x" has
      // both its slashes and its code end at 2, so it asks for 3.
      column = std::max({column, slashes, codeEnd + 1});
      ++j;
    }
    for (std::size_t k = i; k < j; ++k) {
      const auto [slashes, codeEnd] = *comment(lines[k]);
      lines[k] = lines[k].substr(0, codeEnd) + std::string(column - codeEnd, ' ') + lines[k].substr(slashes);
    }
    // An empty run steps past line i, or the loop would never end.
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace wirelet::curriculum
