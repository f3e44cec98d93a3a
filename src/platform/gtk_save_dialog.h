#pragma once

#include "host/file_save.h"
#include "workspace/code_panel.h"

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

// Saving the sketch through a save dialog: the text goes exactly where the user pointed.
class DialogSketchFiles final : public workspace::SketchFiles {
 public:
  explicit DialogSketchFiles(host::SaveDialog& dialog) : dialog_(dialog) {}
  void saveSketch(const std::string& fileName, const std::string& text,
                  std::function<void(Saved)> done) override;

 private:
  host::SaveDialog& dialog_;
};

}  // namespace wirelet::platform
