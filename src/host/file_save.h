#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace wirelet::host {

// Writes `content` to `path` exactly as given: no byte-order mark, line endings untouched, parent
// folders not created. The text goes to a new file beside the target, is synced and renamed over
// it, so a full disk or a crash never leaves half a file where a whole one was. The error is the
// OS's description.
std::expected<void, std::string> save_text_file(const std::string& path, std::string_view content);

// The paths the user picked in the save dialog during this run: the only places the page may
// write to, so a page that shows tutor output can never write files of its own choosing.
class SaveGrants {
 public:
  void grant(const std::string& path) { paths_.insert(path); }
  bool allows(const std::string& path) const { return paths_.contains(path); }

 private:
  std::set<std::string> paths_;
};

// The native "save as" dialog.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Asks the user where to save, proposing `suggestedName`; none when cancelled.
  virtual void choosePath(const std::string& suggestedName,
                          std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace wirelet::host
