/*
 * Writes the library files built into the app to a folder, one after another, skipping those whose
 * bytes already match. The first failure ends the loop and leaves the files written before it in
 * place.
 */
#include "host/arduino_libraries.h"

#include <fstream>
#include <span>
#include <sstream>

namespace wirelet::host {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> writeArduinoLibraries(const fs::path& folder) {
  for (const LibraryFile& file : std::span(kArduinoLibraryFiles, kArduinoLibraryFileCount)) {
    const fs::path path = folder / file.path;
    {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream held;
      held << in.rdbuf();
      // A missing file fails the test of `in`, so it is written even if its text is empty.
      if (in && held.str() == file.text) continue;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("cannot make " + path.parent_path().string() + ": " + ec.message());
    // Written aside and moved into place, so a build never reads half a file.
    const fs::path partial = path.string() + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(file.text.data(), static_cast<std::streamsize>(file.text.size()));
      if (!out) return std::unexpected("cannot write " + partial.string());
    }
    // The partial file lies in the same folder as its target, so the rename stays within one file
    // system.
    fs::rename(partial, path, ec);
    if (ec) return std::unexpected("cannot write " + path.string() + ": " + ec.message());
  }
  return folder;
}

}  // namespace wirelet::host
