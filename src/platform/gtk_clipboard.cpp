#include "platform/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace wirelet::platform {

std::expected<void, std::string> GtkClipboard::copyText(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("there is no display");
  ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected("the display has no clipboard");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Other programs may read it after this window has closed.
  gtk_clipboard_store(clipboard);
  return {};
}

}  // namespace wirelet::platform
