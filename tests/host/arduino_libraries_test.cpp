// The libraries the app brings along are written out whole, put back when changed, and left
// alone (so a build keeps what it compiled) when they are already there.
#include "host/arduino_libraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <span>
#include <sstream>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using wirelet::host::kArduinoLibraryFileCount;
using wirelet::host::kArduinoLibraryFiles;
using wirelet::host::writeArduinoLibraries;

namespace {
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(ArduinoLibraries, WrittenWholePutBackWhenChangedLeftAloneOtherwise) {
  const auto files = std::span(kArduinoLibraryFiles, kArduinoLibraryFileCount);
  for (const char* wanted : {"Servo/library.properties", "Servo/src/Servo.h", "Servo/src/Servo.cpp",
                             "LiquidCrystal/library.properties", "LiquidCrystal/src/LiquidCrystal.h",
                             "LiquidCrystal/src/LiquidCrystal.cpp"})
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.path == wanted; }))
        << wanted;

  const wirelet::testing::ScratchDir dir("arduino-libraries");
  const fs::path folder = dir / "wirelet_libraries";
  ASSERT_EQ(writeArduinoLibraries(folder), folder);
  for (const auto& file : files) EXPECT_EQ(read(folder / file.path), file.text) << file.path;

  const fs::path header = folder / "Servo/src/Servo.h", source = folder / "Servo/src/Servo.cpp";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(source, old);
  std::ofstream(header, std::ios::trunc) << "// changed by hand\n";
  ASSERT_TRUE(writeArduinoLibraries(folder).has_value());
  for (const auto& file : files) EXPECT_EQ(read(folder / file.path), file.text) << file.path;
  EXPECT_EQ(fs::last_write_time(source), old) << "an unchanged file is not rewritten";

  // A file where the folder should be: an error saying where.
  std::ofstream(dir / "blocked") << "x";
  const auto blocked = writeArduinoLibraries(dir / "blocked");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().find("blocked"), std::string::npos) << blocked.error();
}
