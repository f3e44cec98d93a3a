#include "host/sketch_check.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace wirelet::host {

namespace {

// The sketch as the preprocessor reads it: continued lines joined, comments blanked (string and
// character literals kept), and each logical line with the number of the line it starts on.
struct LogicalLine {
  std::size_t number;
  std::string text;
};

std::vector<LogicalLine> logicalLines(std::string_view source) {
  std::vector<LogicalLine> lines;
  LogicalLine current{1, {}};
  std::size_t physical = 1;
  enum class In { code, lineComment, blockComment, string, character } in = In::code;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size() &&
        (source[i + 1] == '\n' || (source[i + 1] == '\r' && i + 2 < source.size() && source[i + 2] == '\n'))) {
      i += source[i + 1] == '\r' ? 2 : 1;  // a continued line goes on as one
      ++physical;
      continue;
    }
    if (c == '\n') {
      ++physical;
      if (in == In::blockComment) continue;  // a comment spanning lines keeps the line logical
      if (in != In::code) in = In::code;     // unterminated literals and // comments end here
      lines.push_back(std::exchange(current, LogicalLine{physical, {}}));
      continue;
    }
    const char next = i + 1 < source.size() ? source[i + 1] : '\0';
    switch (in) {
      case In::code:
        if (c == '/' && next == '/') {
          in = In::lineComment;
          ++i;
        } else if (c == '/' && next == '*') {
          in = In::blockComment;
          current.text += ' ';
          ++i;
        } else {
          if (c == '"') in = In::string;
          if (c == '\'') in = In::character;
          current.text += c;
        }
        break;
      case In::lineComment:
        break;
      case In::blockComment:
        if (c == '*' && next == '/') {
          in = In::code;
          ++i;
        }
        break;
      case In::string:
      case In::character:
        current.text += c;
        if (c == '\\' && i + 1 < source.size() && source[i + 1] != '\n') {
          current.text += source[++i];
        } else if ((in == In::string && c == '"') || (in == In::character && c == '\'')) {
          in = In::code;
        }
        break;
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Whether `path` stays inside the folder it is looked up in.
bool staysInside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\' || path.front() == '~') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool containsNoCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

std::string lineError(std::size_t number, const std::string& what) {
  return "wirelet_sketch.ino:" + std::to_string(number) + ": error: " + what;
}

}  // namespace

std::optional<std::string> sketchReachesOutside(std::string_view code) {
  static constexpr std::string_view kOnlyLibraries =
      " reaches outside the sketch: a sketch can only #include its board's libraries, like "
      "#include <Servo.h>";
  for (const LogicalLine& line : logicalLines(code)) {
    // Assembler directives that read a file, inside asm("...") or anywhere else.
    for (std::string_view directive : {".incbin", ".include"})
      if (containsNoCase(line.text, directive))
        return lineError(line.number, std::string(directive) + kOnlyLibraries.data());
    // A directive starts with #, or its digraph %: (or the trigraph ??=, where those are on).
    std::string_view rest = trimmed(line.text);
    std::size_t hash = 0;
    for (std::string_view spelling : {"#", "%:", "?\?="})
      if (rest.starts_with(spelling)) hash = spelling.size();
    if (hash == 0) continue;
    rest = trimmed(rest.substr(hash));
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[nameEnd])) || rest[nameEnd] == '_'))
      ++nameEnd;
    const std::string_view directive = rest.substr(0, nameEnd);
    const std::string_view operand = trimmed(rest.substr(nameEnd));
    const std::string shown = "#" + std::string(directive) + " " + std::string(operand);
    // A line directive or marker that names a file makes the compiler quote that file's lines.
    const bool marker = !directive.empty() && std::isdigit(static_cast<unsigned char>(directive[0]));
    if (marker || directive == "line") {
      const std::string_view number = marker ? directive : operand;
      if (marker || number.empty() ||
          !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return lineError(line.number, std::string(trimmed(shown)) +
                                          " points the compiler at another file: a #line can only "
                                          "give a number, like #line 10");
      continue;
    }
    if (directive != "include" && directive != "include_next" && directive != "import" &&
        directive != "embed")
      continue;
    const char open = operand.empty() ? '\0' : operand.front();
    const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    const std::size_t end = close ? operand.find(close, 1) : std::string_view::npos;
    if (end == std::string_view::npos)
      return lineError(line.number, shown + " must name a file in quotes or <>, like #include <Servo.h>");
    if (!staysInside(operand.substr(1, end - 1)))
      return lineError(line.number, shown + std::string(kOnlyLibraries));
  }
  return std::nullopt;
}

std::string boundedToolOutput(std::string_view text, std::size_t maxLines, std::size_t maxBytes) {
  std::size_t lines = 0, cut = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (lines == maxLines || next > maxBytes) break;
    at = next;
    cut = next;
  }
  if (cut == text.size()) return std::string(text);
  // A single line longer than the whole budget still shows its start.
  if (cut == 0) cut = base::prefixWithin(text, maxBytes).size();
  const std::string_view rest = text.substr(cut);
  std::size_t more = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
  if (!rest.empty() && rest.back() != '\n') ++more;
  std::string kept(text.substr(0, cut));
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept + "… " + std::to_string(more) + (more == 1 ? " more line\n" : " more lines\n");
}

}  // namespace wirelet::host
