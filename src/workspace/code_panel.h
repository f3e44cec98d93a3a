#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wirelet::workspace {

// The sketch in a Markdown reply: the longest fenced block (the first of equal length), without
// its trailing white space; none when there is no block or only blank ones.
std::optional<std::string> extractCodeBlock(std::string_view text);

// The file name offered when saving: the course or lesson name with runs of characters that
// file systems refuse turned into "_", trimmed, "sketch" when nothing is left, then ".ino".
std::string sketchFileName(std::string_view name);

// The system clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts `text` on the clipboard; the error says why it could not.
  virtual std::expected<void, std::string> copyText(const std::string& text) = 0;
};

// Saving text as a file the user chooses: the sketch, or the progress table for a teacher.
class SketchFiles {
 public:
  virtual ~SketchFiles() = default;
  // Asks where to save (proposing `fileName`) and writes `text` there. Reports the path when
  // written, none when the child cancelled, an error when asking or writing failed.
  using Saved = std::expected<std::optional<std::string>, std::string>;
  virtual void saveSketch(const std::string& fileName, const std::string& text,
                          std::function<void(Saved)> done) = 0;
};

}  // namespace wirelet::workspace
