#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wirelet::host {

// Why a sketch may not be built, as one line for the child and the tutor: it names a file
// outside the sketch (an #include of an absolute path or one that climbs out with "..", a
// computed #include, an assembler .include/.incbin, a #line or line marker naming a file, whose
// lines the compiler would quote), however the directive is spelled (digraphs, continued lines,
// comments inside it). A build reads only the sketch itself, the toolchain and the libraries it
// is given. None when the sketch may be built.
std::optional<std::string> sketchReachesOutside(std::string_view code);

// What a run log keeps of a tool's output: at most `maxLines` lines and `maxBytes` bytes, whole
// characters, then "… N more lines" for the rest.
std::string boundedToolOutput(std::string_view text, std::size_t maxLines = 200,
                              std::size_t maxBytes = 64 * 1024);

}  // namespace wirelet::host
