#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/process_runner.h"

namespace wirelet::host {

// Every command line the host gives arduino-cli.
enum class CliCommand {
  BoardList,        // board list --format json
  CoreList,         // core list
  ConfigInit,       // config init
  ConfigAddIndex,   // config add board_manager.additional_urls URL
  CoreUpdateIndex,  // core update-index
  CoreInstall,      // core install CORE
  Compile,          // compile --fqbn FQBN FOLDER
  CompileWith,      // compile --fqbn FQBN --libraries LIBRARIES FOLDER (the app's own)
  LibInstall,       // lib install LIBRARY
  Upload,           // upload -p PORT --fqbn FQBN FOLDER
};

// The values that fill a command line's slots; each becomes exactly one argument.
struct CliValues {
  std::string url;
  std::string core;
  std::string fqbn;
  std::string folder;
  std::string port;
  std::string libraries;  // a folder of libraries
  std::string library;    // one library's name
};

struct CliCommandLine {
  CliCommand command;
  // Literal words, and the slots "{url}", "{core}", "{fqbn}", "{folder}", "{port}",
  // "{libraries}", "{library}".
  std::array<std::string_view, 6> words;
  // None: run plainly, without a time limit.
  std::optional<std::chrono::seconds> limit;
};

inline constexpr std::array<CliCommandLine, 10> kCliCommandLines{{
    {CliCommand::BoardList, {"board", "list", "--format", "json"}, std::nullopt},
    {CliCommand::CoreList, {"core", "list"}, std::nullopt},
    {CliCommand::ConfigInit, {"config", "init"}, std::nullopt},
    {CliCommand::ConfigAddIndex,
     {"config", "add", "board_manager.additional_urls", "{url}"},
     std::nullopt},
    {CliCommand::CoreUpdateIndex, {"core", "update-index"}, std::nullopt},
    {CliCommand::CoreInstall, {"core", "install", "{core}"}, std::nullopt},
    {CliCommand::Compile, {"compile", "--fqbn", "{fqbn}", "{folder}"}, std::chrono::seconds{180}},
    {CliCommand::CompileWith,
     {"compile", "--fqbn", "{fqbn}", "--libraries", "{libraries}", "{folder}"},
     std::chrono::seconds{180}},
    {CliCommand::LibInstall, {"lib", "install", "{library}"}, std::nullopt},
    {CliCommand::Upload,
     {"upload", "-p", "{port}", "--fqbn", "{fqbn}", "{folder}"},
     std::chrono::seconds{60}},
}};

const CliCommandLine& cliCommandLine(CliCommand command);

// The command line for `command` with `program` (normally arduino_cli()) and its slots filled.
Command cliCommand(const std::string& program, CliCommand command, const CliValues& values = {});

}  // namespace wirelet::host
