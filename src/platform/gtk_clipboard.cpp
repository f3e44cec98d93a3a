#include "platform/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace wirelet::platform {

std::expected<void, std::string> GtkClipboard::copyText(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("there is no display");
  ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected("the display has no clipboard");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // A clipboard manager may keep it once the window has closed (GTK hands it over at exit;
  // storing now would spin a nested main loop inside a bridge call).
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

}  // namespace wirelet::platform
