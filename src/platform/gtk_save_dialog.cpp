/*
 * Asks for a file name with GTK's native save dialog and writes a sketch to the chosen path.
 * choosePath shows the dialog and returns at once; the answer comes later from the response
 * signal, and saveSketch continues from there with the write.
 */
#include "platform/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include <memory>

namespace wirelet::platform {

void GtkSaveDialog::choosePath(const std::string& suggestedName,
                               std::function<void(std::optional<std::string>)> done) {
  // A sketch, or a table (the progress a teacher exports), by the name proposed.
  const bool table = suggestedName.ends_with(".csv");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      table ? "Save table" : "Save sketch", parent_ != nullptr ? GTK_WINDOW(parent_) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, table ? "CSV table" : "Arduino sketch");
  gtk_file_filter_add_pattern(filter, table ? "*.csv" : "*.ino");
  gtk_file_chooser_add_filter(chooser, filter);

  using Done = std::function<void(std::optional<std::string>)>;
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     // Takes back the function allocated for the signal, since a C callback can
                     // carry only a pointer; it is freed when this handler returns. That relies on
                     // the response arriving once.
                     std::unique_ptr<Done> callback(static_cast<Done*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Null when the choice has no local file name; path then stays empty, the
                       // same answer as a cancelled dialog.
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                         path = file;
                         g_free(file);
                       }
                     }
                     // Drops the reference held since creation, which kept the dialog alive while
                     // it was shown; path already has its own copy of the name.
                     g_object_unref(native);
                     (*callback)(std::move(path));
                   }),
                   new Done(std::move(done)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void DialogSketchFiles::saveSketch(const std::string& fileName, const std::string& text,
                                   std::function<void(Saved)> done) {
  dialog_.choosePath(fileName, [text, done = std::move(done)](std::optional<std::string> path) {
    // An empty path is a successful answer meaning the user cancelled; only a failed write is
    // reported as an error.
    if (!path) return done(std::optional<std::string>());
    auto written = host::save_text_file(*path, text);
    if (!written) return done(std::unexpected(written.error()));
    done(std::move(path));
  });
}

}  // namespace wirelet::platform
