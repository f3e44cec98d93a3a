#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace wirelet::host {

// Writes the compiler's gate into `folder`: stand-ins for the compiler's cc1plus (and cc1) and
// as that a build puts in front of the real ones (gcc -B FOLDER/). Each checks its input and
// then runs the real tool: the preprocessor may enter no file outside `roots`, and the assembly
// may hold no directive that reads a file or makes directives (.incbin, .include, .macro, …),
// however the sketch spelled it. The folder, or why it could not be written.
std::expected<std::filesystem::path, std::string> writeCompilerGate(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& roots);

}  // namespace wirelet::host
