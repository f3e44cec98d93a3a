#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace wirelet::accounts {

// The letters and digits of family codes: capitals without I, L and O, then 2 to 9.
inline constexpr std::string_view kFamilyCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// Six characters, each picked uniformly from the alphabet with the operating system's random
// source.
std::string generateFamilyCode();

// The same from `nextByte`, a source of uniformly random bytes; bytes that would favour some
// characters are skipped.
std::string familyCodeFrom(const std::function<std::uint8_t()>& nextByte);

}  // namespace wirelet::accounts
