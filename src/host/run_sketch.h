#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/toolchain_types.h"
#include "host/arduino_cli.h"
#include "host/avr_tools.h"
#include "host/toolchain_locator.h"

namespace wirelet::host {

// Where a build runs and how long its steps may take. The defaults are the real ones; tests
// point them at stand-ins and pass small limits.
struct ToolchainSetup {
  // The arduino-cli to start, asked afresh on every build and listing.
  std::function<std::string()> locate = arduino_cli;
  // The sketch folder; none means sketchFolder().
  std::optional<std::filesystem::path> folder;
  std::chrono::milliseconds compileLimit = *cliCommandLine(CliCommand::Compile).limit;
  std::chrono::milliseconds uploadLimit = *cliCommandLine(CliCommand::Upload).limit;
  // The distribution's AVR tools, used for arduino:avr boards when arduino-cli is not found.
  AvrTools avr = {};
  // Where builds for the virtual board keep each board's compiled core library, to be reused by
  // every sketch folder that names the same folder; none: each build folder keeps its own.
  std::optional<std::filesystem::path> coreCache = std::nullopt;
};

// The folder "wirelet_sketch" in this user's own temporary directory: $XDG_RUNTIME_DIR when it
// exists (private to the user), else the user's cache folder. Never a folder that other users
// can write to, so nobody else can plant or redirect the sketch.
std::filesystem::path sketchFolder();

// Writes the sketch, installs the board's core the first time, compiles it and, with a port,
// uploads it. The run log on success; on failure the text the child sees (mostly the log
// followed by what went wrong). Blocks until the tools are done. Without arduino-cli, an
// arduino:avr board (the Mega) is built with the distribution's arduino-builder and uploaded with
// avrdude, with the same log lines, limits and failure texts; any other board fails with
// base::kToolchainMissing at the start of the text.
std::expected<std::string, std::string> run_sketch(const base::RunRequest& request,
                                                   const ToolchainSetup& setup = {});

// A sketch compiled for a simulated board: the program's ELF and the compiler's log.
struct CompiledSketch {
  std::filesystem::path elf;
  std::string log;
};

// Compiles `code` for the Mega (`fqbn`, an arduino:avr board) with the distribution's AVR tools
// into a folder of its own, kept, so a simulator can load the ELF. On failure the text the child
// sees: the log and what went wrong.
std::expected<CompiledSketch, std::string> compile_for_simulation(const std::string& code,
                                                                  const std::string& fqbn,
                                                                  const ToolchainSetup& setup = {});

}  // namespace wirelet::host
