#pragma once

#include "host/file_save.h"

namespace wirelet::platform {

// The desktop's own "save as" dialog (portal-aware through GtkFileChooserNative), with one
// filter, "Arduino sketch" (*.ino).
class GtkSaveDialog final : public host::SaveDialog {
 public:
  explicit GtkSaveDialog(void* parentWindow) : parent_(parentWindow) {}
  void choosePath(const std::string& suggestedName,
                  std::function<void(std::optional<std::string>)> done) override;

 private:
  void* parent_;
};

}  // namespace wirelet::platform
