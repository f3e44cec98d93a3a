#include "host/run_sketch.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>

#include "base/utf8.h"
#include "host/arduino_libraries.h"
#include "host/compiler_gate.h"
#include "host/file_save.h"
#include "host/process_runner.h"
#include "host/sketch_check.h"

namespace wirelet::host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSketchName = "wirelet_sketch";
constexpr std::string_view kSimulatedSketchName = "wirelet_virtual";
constexpr std::string_view kLibrariesName = "wirelet_libraries";

constexpr std::string_view kCompiling = "▶ Compiling…\n";
constexpr std::string_view kCompiled = "✅ Compiled\n";
constexpr std::string_view kFlashed = "✅ Flashed to the board 🎉\n";
constexpr std::string_view kNoPort =
    "\nℹ️ No port selected — compiled only, not uploaded.\n"
    "Plug in the board, pick a port below, then ▶ Run to flash it.\n";
constexpr std::string_view kCompileTimedOut =
    "\n⏱️ Compiling took too long and was stopped. Try ▶ Run again.";
constexpr std::string_view kCompileFailed = "\n❌ Compile failed — check the line above.";
constexpr std::string_view kUploadTimedOut =
    "\n⏱️ Upload got stuck and was stopped (the board didn't answer).\n"
    "• Is the board plugged in with the USB cable?\n"
    "• Is the right port selected (the ✓ one)?\n"
    "• Close Arduino IDE / Serial Monitor if they're open.";
constexpr std::string_view kUploadFailed =
    "\n❌ Upload failed.\n"
    "• Make sure the right port is selected (the one marked ✓ in the chat).\n"
    "• Close other programs using the board (Arduino IDE / Serial Monitor) — only one can use the "
    "port at a time.\n"
    "• Check the USB cable and that the board is plugged in.";

std::optional<fs::path> absoluteEnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::string firstTimeLine(const std::string& core) {
  return "⏳ First-time setup: installing board support (" + core +
         ")… this can take a while (big download).\n";
}

// A compiler can be made to write without end (nested macros, a file it should never read): it
// runs within these, and the log keeps a readable part of what it wrote.
constexpr std::size_t kCompilerMemory = std::size_t{1536} * 1024 * 1024;
constexpr std::size_t kToolOutputLimit = std::size_t{8} * 1024 * 1024;

void appendOutput(std::string& log, const ChildOutput& output) {
  log += boundedToolOutput(base::lossyUtf8(output.out) + base::lossyUtf8(output.err));
}

Command limited(Command command) {
  command.memoryLimit = kCompilerMemory;
  command.outputLimit = kToolOutputLimit;
  return command;
}

// The log of a build refused before it started, as a compile failure reads.
std::unexpected<std::string> refusedSketch(const std::string& why) {
  return std::unexpected(std::string(kCompiling) + why + "\n" + std::string(kCompileFailed));
}

// Runs `compile`, its output appended to `log`: the log ending in "✅ Compiled", or the text the
// child sees when it fails or takes too long.
std::expected<std::string, std::string> compileStep(std::string log, const ToolchainSetup& setup,
                                                    const Command& compile) {
  log += kCompiling;
  const auto compiled = output_with_timeout(limited(compile), setup.compileLimit);
  if (!compiled) {
    if (compiled.error().timedOut()) return std::unexpected(log + std::string(kCompileTimedOut));
    return std::unexpected(std::string(base::kToolchainMissing) + ": " + compiled.error().message);
  }
  appendOutput(log, *compiled);
  if (!compiled->success()) return std::unexpected(log + std::string(kCompileFailed));
  return log + std::string(kCompiled);
}

// The library a failed compile missed: NAME from "fatal error: NAME.h: No such file or
// directory", when NAME can only be a library's name.
std::optional<std::string> missingLibrary(const std::string& log) {
  constexpr std::string_view kBefore = "fatal error: ", kAfter = ".h: No such file or directory";
  const auto end = log.find(kAfter);
  if (end == std::string::npos) return std::nullopt;
  const auto start = log.rfind(kBefore, end);
  if (start == std::string::npos) return std::nullopt;
  std::string name = log.substr(start + kBefore.size(), end - start - kBefore.size());
  const bool plain = !name.empty() && name.size() <= 64 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  return plain ? std::optional(std::move(name)) : std::nullopt;
}

// Installs a library a sketch includes (its name); the installer's words for the log, or none
// when it could not.
using LibraryInstaller = std::function<std::optional<std::string>(const std::string& name)>;

// The steps every build shares, whichever tools do them: compile, then, with a port, upload. A
// compile that misses a library `install` can fetch is tried once more after fetching it.
std::expected<std::string, std::string> compileAndUpload(
    std::string log, const base::RunRequest& request, const ToolchainSetup& setup,
    const Command& compile, const std::function<std::expected<Command, std::string>()>& upload,
    const LibraryInstaller& install = {}) {
  auto compiled = compileStep(log, setup, compile);
  if (!compiled && install)
    if (const auto library = missingLibrary(compiled.error())) {
      log += "⏳ First-time setup: installing the " + *library + " library…\n";
      if (const auto installed = install(*library)) {
        log += *installed;
        compiled = compileStep(std::move(log), setup, compile);
      }
    }
  if (!compiled) return compiled;
  log = std::move(*compiled);

  if (!request.port || request.port->empty()) return log + std::string(kNoPort);

  log += "\n▶ Uploading to " + *request.port + " …\n";
  const auto command = upload();
  if (!command) return std::unexpected(log + "\nupload error: " + command.error());
  const auto uploaded = output_with_timeout(limited(*command), setup.uploadLimit);
  if (!uploaded) {
    if (uploaded.error().timedOut()) return std::unexpected(log + std::string(kUploadTimedOut));
    return std::unexpected(log + "\nupload error: " + uploaded.error().message);
  }
  appendOutput(log, *uploaded);
  if (!uploaded->success()) return std::unexpected(log + std::string(kUploadFailed));
  return log + std::string(kFlashed);
}

// Writes `code` to FOLDER/NAME.ino, making the folder: the sketch's path, or why it failed.
std::expected<fs::path, std::string> writeSketch(const fs::path& folder, std::string_view name,
                                                 const std::string& code) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("创建临时目录失败: " + ec.message());
  const fs::path sketch = folder / (std::string(name) + ".ino");
  if (auto written = save_text_file(sketch.string(), code); !written)
    return std::unexpected("写入代码失败: " + written.error());
  return sketch;
}

// The installed core's board for `fqbn` and its build folder beside the sketch folder, made.
struct AvrTarget {
  AvrBoard board;
  fs::path build;
  fs::path libraries;  // the app's own Arduino libraries, written out beside the sketch folder
  fs::path gate;       // the compiler's gate for this sketch folder, beside it
};
std::expected<AvrTarget, std::string> avrTarget(const ToolchainSetup& setup, const std::string& fqbn,
                                                const fs::path& folder, const fs::path& coreCache = {}) {
  auto board = avrBoard(setup.avr, fqbn);
  if (!board)
    return std::unexpected(std::string(kCompiling) + board.error() + std::string(kCompileFailed));
  fs::path build = avrBuildFolder(folder, *board);
  std::error_code ec;
  fs::create_directories(build, ec);
  if (ec) return std::unexpected("创建临时目录失败: " + ec.message());
  auto libraries = writeArduinoLibraries(folder.parent_path() / kLibrariesName);
  if (!libraries) return std::unexpected(std::string(kCompiling) + libraries.error());
  // What the sketch's compile may read: the toolchain, the core and its libraries (all under
  // /usr as the distribution installs them, or where the tools say), ours, and its own folders.
  auto gate = writeCompilerGate(
      folder.parent_path() / (folder.filename().string() + "-gate"),
      {"/usr", setup.avr.hardware, setup.avr.builderHardware, setup.avr.toolsDir, *libraries,
       folder, build, coreCache.empty() ? build : coreCache});
  if (!gate) return std::unexpected(std::string(kCompiling) + gate.error());
  return AvrTarget{std::move(*board), std::move(build), std::move(*libraries), std::move(*gate)};
}

// The Mega without arduino-cli: arduino-builder compiles into a build folder beside the sketch
// folder (kept, so the next build is quicker), avrdude writes the hex.
std::expected<std::string, std::string> buildWithAvrTools(const base::RunRequest& request,
                                                          const ToolchainSetup& setup,
                                                          const fs::path& folder,
                                                          const fs::path& sketch) {
  const auto target = avrTarget(setup, request.fqbn, folder);
  if (!target) return std::unexpected(target.error());
  const fs::path hex = target->build / (sketch.filename().string() + ".hex");
  return compileAndUpload(
      {}, request, setup,
      avrCompileCommand(setup.avr, target->board, sketch, target->build, target->libraries,
                        AvrBuildFor::board, target->gate),
      [&] { return avrUploadCommand(setup.avr, target->board, *request.port, hex); });
}
}  // namespace

std::expected<CompiledSketch, std::string> compile_for_simulation(const std::string& code,
                                                                  const std::string& fqbn,
                                                                  const ToolchainSetup& setup) {
  if (!setup.avr.installed())
    return std::unexpected(std::string(base::kToolchainMissing) +
                           ": the AVR tools (arduino-builder, arduino-core-avr) are not installed");
  if (auto outside = sketchReachesOutside(code)) return refusedSketch(*outside);
  // Beside the upload's sketch folder, so a simulation never disturbs an upload's build.
  const fs::path folder =
      setup.folder.value_or(sketchFolder()).parent_path() / kSimulatedSketchName;
  const auto sketch = writeSketch(folder, kSimulatedSketchName, code);
  if (!sketch) return std::unexpected(sketch.error());
  fs::path coreCache;
  if (setup.coreCache) {
    std::error_code ec;
    fs::create_directories(*setup.coreCache, ec);
    if (!ec) coreCache = *setup.coreCache;
  }
  const auto target = avrTarget(setup, fqbn, folder, coreCache);
  if (!target) return std::unexpected(target.error());
  Command compile = avrCompileCommand(setup.avr, target->board, *sketch, target->build, target->libraries,
                                      AvrBuildFor::simulation, target->gate);
  if (!coreCache.empty())  // before the sketch, the command's last word
    compile.args.insert(compile.args.end() - 1, {"-build-cache", coreCache.string()});
  auto log = compileStep({}, setup, compile);
  if (!log) return std::unexpected(log.error());
  return CompiledSketch{target->build / (sketch->filename().string() + ".elf"), std::move(*log)};
}

fs::path sketchFolder() {
  std::error_code ec;
  if (auto runtime = absoluteEnvPath("XDG_RUNTIME_DIR"); runtime && fs::is_directory(*runtime, ec))
    return *runtime / kSketchName;
  if (auto cache = absoluteEnvPath("XDG_CACHE_HOME")) return *cache / "wirelet" / kSketchName;
  if (auto home = absoluteEnvPath("HOME")) return *home / ".cache" / "wirelet" / kSketchName;
  const fs::path temp = fs::temp_directory_path(ec);
  return (ec ? fs::path("/tmp") : temp) / ("wirelet-" + std::to_string(::getuid())) / kSketchName;
}

std::expected<std::string, std::string> run_sketch(const base::RunRequest& request,
                                                   const ToolchainSetup& setup) {
  if (auto outside = sketchReachesOutside(request.code)) return refusedSketch(*outside);
  const fs::path folder = setup.folder.value_or(sketchFolder());
  const auto written = writeSketch(folder, kSketchName, request.code);
  if (!written) return std::unexpected(written.error());
  const fs::path& sketch = *written;

  const std::string program = setup.locate();
  if (!programFound(program)) {
    if (request.fqbn.starts_with("arduino:avr:") && setup.avr.installed())
      return buildWithAvrTools(request, setup, folder, sketch);
    return std::unexpected(std::string(base::kToolchainMissing) + ": " + std::strerror(ENOENT));
  }
  CliValues values{.url = request.coreIndexUrl.value_or(""),
                         .core = request.core,
                         .fqbn = request.fqbn,
                         .folder = folder.string(),
                         .port = request.port.value_or(""),
                         .libraries = "",
                         .library = ""};
  const auto cli = [&](CliCommand command) { return cliCommand(program, command, values); };
  std::string log;

  // The listing only has to mention the core somewhere; its exit status says nothing reliable.
  const auto listing = runPlain(cli(CliCommand::CoreList));
  const bool coreInstalled =
      listing && base::lossyUtf8(listing->out).find(request.core) != std::string::npos;
  if (!coreInstalled) {
    log += firstTimeLine(request.core);
    // Each step may fail on its own (already configured, offline); installing is what counts.
    if (request.coreIndexUrl) {
      (void)runPlain(cli(CliCommand::ConfigInit));
      (void)runPlain(cli(CliCommand::ConfigAddIndex));
    }
    (void)runPlain(cli(CliCommand::CoreUpdateIndex));
    if (const auto installed = runPlain(cli(CliCommand::CoreInstall)))
      log += base::lossyUtf8(installed->err);
  }
  // On an AVR board the app's own Servo and LiquidCrystal come first; any other library the
  // sketch includes is installed through arduino-cli the first time, as its core was.
  CliCommand compile = CliCommand::Compile;
  if (request.fqbn.starts_with("arduino:avr:"))
    if (const auto libraries = writeArduinoLibraries(folder.parent_path() / kLibrariesName)) {
      values.libraries = libraries->string();
      compile = CliCommand::CompileWith;
    }
  const LibraryInstaller install = [&](const std::string& name) -> std::optional<std::string> {
    CliValues named = values;
    named.library = name;
    const auto installed = runPlain(cliCommand(program, CliCommand::LibInstall, named));
    if (!installed || !installed->success()) return std::nullopt;
    return base::lossyUtf8(installed->out) + base::lossyUtf8(installed->err);
  };
  return compileAndUpload(std::move(log), request, setup, cli(compile),
                          [&]() -> std::expected<Command, std::string> {
                            return cli(CliCommand::Upload);
                          },
                          install);
}

}  // namespace wirelet::host
