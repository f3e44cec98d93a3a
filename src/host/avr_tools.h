#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/process_runner.h"

namespace wirelet::host {

// The distribution's own tools for Arduino's AVR boards (Debian: arduino-builder,
// arduino-core-avr, gcc-avr, avr-libc, avrdude), used when arduino-cli is not installed.
struct AvrTools {
  std::filesystem::path builder = "/usr/bin/arduino-builder";
  std::filesystem::path hardware = "/usr/share/arduino/hardware";  // holds arduino/avr
  std::filesystem::path builderHardware = "/usr/share/arduino-builder";
  std::filesystem::path toolsDir = "/usr/bin";  // avr-gcc and friends
  std::filesystem::path avrdude = "/usr/bin/avrdude";
  std::filesystem::path avrdudeConfig = "/etc/avrdude.conf";

  std::filesystem::path platform() const { return hardware / "arduino" / "avr"; }
  // Whether the compiler side is installed: the builder and the core's board list.
  bool installed() const;
};

// `key=value` lines of a core's boards.txt / platform.txt, in file order.
struct Properties {
  std::map<std::string, std::string> values;
  std::vector<std::string> keys;  // first appearance order; menu options keep their order
};
Properties readProperties(const std::filesystem::path& file);

// An arduino:avr board named by its FQBN, every menu option filled in (the first listed unless the
// FQBN picks another), as arduino-cli fills them.
struct AvrBoard {
  std::string id;
  std::map<std::string, std::string> options;  // menu -> option
  Properties boards;

  std::string fqbn() const;
  // The board's value for `key`, a chosen menu option's value first.
  std::optional<std::string> property(const std::string& key) const;
};

// The board for `fqbn` from the installed core; an error in arduino-cli's words otherwise.
std::expected<AvrBoard, std::string> avrBoard(const AvrTools& tools, const std::string& fqbn);

// Where builds of the sketch folder for `board` are kept: beside the folder, so the sketch folder
// holds only the sketch.
std::filesystem::path avrBuildFolder(const std::filesystem::path& sketchFolder,
                                     const AvrBoard& board);

// What the build is for: a board, or the simulated Mega, which needs the core's waits
// (delay() above all) kept as functions of their own to find them in the ELF.
enum class AvrBuildFor { board, simulation };

// Compiles `sketch` (FOLDER/FOLDER.ino) into `build` with arduino-builder, finding the libraries
// it includes in the core and in `libraries` (none when empty); with a `gate` (writeCompilerGate),
// the compiler runs its preprocessor and assembler through it.
Command avrCompileCommand(const AvrTools& tools, const AvrBoard& board,
                          const std::filesystem::path& sketch, const std::filesystem::path& build,
                          const std::filesystem::path& libraries = {},
                          AvrBuildFor buildFor = AvrBuildFor::board,
                          const std::filesystem::path& gate = {});

// Writes `hex` to the board on `port` with avrdude, with the board's protocol, speed and chip; an
// error when the board has no upload settings.
std::expected<Command, std::string> avrUploadCommand(const AvrTools& tools, const AvrBoard& board,
                                                     const std::string& port,
                                                     const std::filesystem::path& hex);

}  // namespace wirelet::host
