#pragma once

#include "workspace/code_panel.h"

namespace wirelet::platform {

// The desktop clipboard (CLIPBOARD selection) of the window's display. Requires gtk_init.
class GtkClipboard final : public workspace::Clipboard {
 public:
  std::expected<void, std::string> copyText(const std::string& text) override;
};

}  // namespace wirelet::platform
