#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wirelet::host {

// Where arduino-cli may live, in the order they are tried: next to the running executable (when
// its folder is known), /opt/homebrew/bin, /usr/local/bin.
std::vector<std::filesystem::path> arduinoCliCandidates(
    const std::optional<std::filesystem::path>& executable);

// The first candidate whose metadata can be read, as text; otherwise the bare name "arduino-cli",
// left to PATH when the child starts.
std::string firstExistingArduinoCli(const std::vector<std::filesystem::path>& candidates);

// The arduino-cli to start, decided afresh on every call. Never fails.
std::string arduino_cli();

// Whether `program` can be started: a path (with a slash) that is executable, or a bare name found
// executable on PATH.
bool programFound(const std::string& program);

// The running executable's own path, when the OS tells it.
std::optional<std::filesystem::path> currentExecutable();

}  // namespace wirelet::host
