#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace wirelet::base {

// The whole of a regular file of at most `maxBytes`, or why not: a folder, a named pipe or a
// device (also behind a link) is refused before a byte is read, and a larger file at its size.
std::expected<std::string, std::string> readBoundedFile(const std::filesystem::path& path,
                                                        std::size_t maxBytes);

}  // namespace wirelet::base
