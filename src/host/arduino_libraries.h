#pragma once

// The Arduino libraries Wirelet brings along for sketches (Servo, LiquidCrystal): their files are
// built into the app and written out beside the sketch folder for the compile step.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace wirelet::host {

struct LibraryFile {
  std::string_view path;  // "Servo/src/Servo.h"
  std::string_view text;
};
extern const LibraryFile kArduinoLibraryFiles[];
extern const std::size_t kArduinoLibraryFileCount;

// Writes the libraries into `folder` (folder/Servo/…), rewriting only files that differ, so a
// build that already saw them is not started over; `folder`, or why it could not be written.
std::expected<std::filesystem::path, std::string> writeArduinoLibraries(
    const std::filesystem::path& folder);

}  // namespace wirelet::host
