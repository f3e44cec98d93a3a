/*
 * Turns a tutor's Markdown reply into sketch text, and a course or lesson name into a file name to
 * save it under. Both are pure functions of their argument.
 */
#include "workspace/code_panel.h"

#include "base/js_text.h"

namespace wirelet::workspace {

namespace {

bool isInfoChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '+' || c == '-';
}

}  // namespace

// Scans from fence to fence, holding the best body as a view into `text` and copying it out at the
// end. An opening is three backticks, optional info characters, then a newline at once.
std::optional<std::string> extractCodeBlock(std::string_view text) {
  constexpr std::string_view kFence = "```";
  std::optional<std::string_view> kept;
  std::size_t keptLength = 0;
  std::size_t at = text.find(kFence);
  while (at != std::string_view::npos) {
    std::size_t info = at + kFence.size();
    while (info < text.size() && isInfoChar(text[info])) ++info;
    if (info >= text.size() || text[info] != '\n') {
      // Not an opening here; the next one may start inside these backticks ("````cpp").
      at = text.find(kFence, at + 1);
      continue;
    }
    const std::size_t bodyStart = info + 1;
    const std::size_t close = text.find(kFence, bodyStart);
    // Without a closing fence no later opening can have one either.
    if (close == std::string_view::npos) break;
    const std::string_view body = base::jsTrimEnd(text.substr(bodyStart, close - bodyStart));
    const std::size_t length = base::jsLength(body);
    // Trailing white space is gone before measuring, so blank lines cannot win; the strict
    // comparison keeps the first of equals.
    if (!kept || length > keptLength) {
      kept = body;
      keptLength = length;
    }
    // Continues past the closing fence, which could otherwise be read as an opening.
    at = text.find(kFence, close + kFence.size());
  }
  if (!kept || base::jsTrim(*kept).empty()) return std::nullopt;
  return std::string(*kept);
}

std::string sketchFileName(std::string_view name) {
  constexpr std::string_view kRefused = "\\/:*?\"<>|";
  std::string cleaned;
  bool inRun = false;
  for (const char c : name) {
    const bool refused = kRefused.find(c) != std::string_view::npos;
    if (refused && !inRun) cleaned += '_';
    if (!refused) cleaned += c;
    inRun = refused;
  }
  std::string base(base::jsTrim(cleaned));
  if (base.empty()) base = "sketch";
  return base + ".ino";
}

}  // namespace wirelet::workspace
