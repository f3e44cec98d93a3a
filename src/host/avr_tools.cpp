/*
 * Builds the command lines that compile and upload sketches with the distribution's AVR tools.
 * avrBoard() checks an FQBN against the core's boards.txt and fills in the menu options. The
 * resulting AvrBoard gives avrCompileCommand() its full FQBN and avrUploadCommand() its chip,
 * protocol and speed. Both only put arguments together; running them is left to the caller.
 */
#include "host/avr_tools.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace wirelet::host {

namespace fs = std::filesystem;

namespace {

// Empty parts in the middle are kept, but a trailing separator adds none: "a::b" gives three
// parts, "a:b:" gives two and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

bool executable(const fs::path& file) {
  return ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

bool AvrTools::installed() const {
  // With an error_code a failed lookup counts as not installed instead of throwing.
  std::error_code ignored;
  return executable(builder) && fs::is_regular_file(platform() / "boards.txt", ignored);
}

Properties readProperties(const fs::path& file) {
  Properties properties;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so "a=b=c" has the key "a" and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // emplace() keeps the first value of a repeated key, and the key is then listed only once.
    if (properties.values.emplace(key, line.substr(eq + 1)).second)
      properties.keys.push_back(std::move(key));
  }
  return properties;
}

// The first option follows a ':' and later ones a ',', in the map's sorted order: "mega" with cpu
// set to atmega2560 gives "arduino:avr:mega:cpu=atmega2560".
std::string AvrBoard::fqbn() const {
  std::string text = "arduino:avr:" + id;
  char separator = ':';
  for (const auto& [menu, option] : options) {
    text += separator + menu + "=" + option;
    separator = ',';
  }
  return text;
}

// With id "mega" and cpu set to atmega2560, "build.mcu" is looked up as
// "mega.menu.cpu.atmega2560.build.mcu" first and as "mega.build.mcu" only if that is absent.
std::optional<std::string> AvrBoard::property(const std::string& key) const {
  for (const auto& [menu, option] : options) {
    const auto found = boards.values.find(id + ".menu." + menu + "." + option + "." + key);
    if (found != boards.values.end()) return found->second;
  }
  const auto found = boards.values.find(id + "." + key);
  if (found == boards.values.end()) return std::nullopt;
  return found->second;
}

std::expected<AvrBoard, std::string> avrBoard(const AvrTools& tools, const std::string& fqbn) {
  const auto parts = split(fqbn, ':');
  if (parts.size() < 3 || parts.size() > 4) return std::unexpected("Invalid FQBN: " + fqbn);
  if (parts[0] != "arduino" || parts[1] != "avr" || !tools.installed())
    return std::unexpected("Platform '" + parts[0] + ":" + parts[1] + "' not found: platform not installed");
  AvrBoard board{parts[2], {}, readProperties(tools.platform() / "boards.txt")};
  // A board counts as known when boards.txt gives it a name.
  if (!board.boards.values.contains(board.id + ".name"))
    return std::unexpected("Invalid FQBN: board arduino:avr:" + board.id + " not found");
  if (parts.size() == 4)
    for (const auto& pair : split(parts[3], ',')) {
      const auto eq = pair.find('=');
      if (eq != std::string::npos) board.options[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  const std::string menuPrefix = board.id + ".menu.";
  // The FQBN's own choices are already in the map and try_emplace() never overwrites, so this
  // fills only the menus left open. Going through `keys` in file order, not the sorted map, makes
  // the first listed option the default.
  for (const auto& key : board.boards.keys) {
    if (!key.starts_with(menuPrefix)) continue;
    const auto path = split(key.substr(menuPrefix.size()), '.');
    // Two parts, as in "cpu.atmega2560", declare an option; longer paths such as
    // "cpu.atmega2560.build.mcu" are settings of one.
    if (path.size() == 2) board.options.try_emplace(path[0], path[1]);
  }
  return board;
}

// The sketch folder "/tmp/Blink" built for "mega" gets "/tmp/Blink-build-mega", so builds for
// different boards do not mix.
fs::path avrBuildFolder(const fs::path& sketchFolder, const AvrBoard& board) {
  return sketchFolder.parent_path() / (sketchFolder.filename().string() + "-build-" + board.id);
}

Command avrCompileCommand(const AvrTools& tools, const AvrBoard& board, const fs::path& sketch,
                          const fs::path& build, const fs::path& libraries, AvrBuildFor buildFor,
                          const fs::path& gate) {
  // The gate stands in front of the compiler's own tools, for the sketch's compile and for the
  // link, where the optimiser assembles the sketch's code once more.
  const std::string gateFlag = gate.empty() ? "" : " \"-B" + (gate / "").string() + "\"";
  Command command{tools.builder.string(),
                  {"-compile", "-hardware", tools.hardware.string(), "-hardware",
                   tools.builderHardware.string(), "-tools", tools.toolsDir.string(), "-fqbn",
                   board.fqbn(),
                   // Debian's avr-gcc defines DECIMAL_DIG for C only; the core's String needs it
                   // in C++.
                   "-prefs=compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__" + gateFlag,
                   "-build-path", build.string()}};
  // Inserting two places before the end keeps "-build-path" and its folder together as the last
  // pair. substr(1) drops the leading space that gateFlag needs only when it follows another flag.
  if (!gate.empty())
    command.args.insert(command.args.end() - 2, "-prefs=compiler.c.elf.extra_flags=" + gateFlag.substr(1));
  // The link-time optimiser inlines a core function the sketch calls from one place only, and
  // a delay() melted into loop() cannot be found to skip its waiting: the simulated board would
  // then run every instruction of every wait. The core's C files are compiled without it, so
  // the sketch calls them.
  if (buildFor == AvrBuildFor::simulation)
    command.args.insert(command.args.end() - 2, "-prefs=compiler.c.extra_flags=-fno-lto");
  if (!libraries.empty()) {
    command.args.push_back("-libraries");
    command.args.push_back(libraries.string());
  }
  command.args.push_back(sketch.string());
  return command;
}

// The settings are read through property(), so a board sold with several chips is uploaded to with
// the values of the chosen one.
std::expected<Command, std::string> avrUploadCommand(const AvrTools& tools, const AvrBoard& board,
                                                     const std::string& port, const fs::path& hex) {
  const auto mcu = board.property("build.mcu");
  const auto protocol = board.property("upload.protocol");
  const auto speed = board.property("upload.speed");
  if (!mcu || !protocol || !speed)
    return std::unexpected(board.fqbn() + " has no upload settings");
  // "-D" turns off avrdude's chip erase before writing, and ":i" says that the file is Intel hex.
  return Command{tools.avrdude.string(),
                 {"-C" + tools.avrdudeConfig.string(), "-q", "-q", "-p" + *mcu, "-c" + *protocol,
                  "-P" + port, "-b" + *speed, "-D", "-Uflash:w:" + hex.string() + ":i"}};
}

}  // namespace wirelet::host
