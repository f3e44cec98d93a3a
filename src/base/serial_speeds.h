#pragma once

#include <array>

namespace wirelet::base {

// The serial speeds a child can pick; 9600 is the one the lessons use.
inline constexpr std::array<unsigned, 9> kBaudRates{300,   1200,  2400,  4800,  9600,
                                                    19200, 38400, 57600, 115200};
inline constexpr unsigned kDefaultBaud = 9600;

}  // namespace wirelet::base
