/*
 * Builds a short code by drawing random bytes one at a time and mapping each accepted one onto an
 * alphabet; generateFamilyCode() supplies them from a refilled buffer.
 */
#include "accounts/family_code.h"

#include <array>

#include "base/uuid.h"

namespace wirelet::accounts {

std::string familyCodeFrom(const std::function<std::uint8_t()>& nextByte) {
  constexpr unsigned kLetters = static_cast<unsigned>(kFamilyCodeAlphabet.size());
  // 248 = 8 × 31: bytes from there on would make the first characters likelier.
  constexpr unsigned kFairBelow = 256 / kLetters * kLetters;
  std::string code;
  while (code.size() < 6) {
    const unsigned byte = nextByte();
    if (byte >= kFairBelow) continue;
    // Byte 40 gives 40 % 31 = 9, the letter K.
    code += kFamilyCodeAlphabet[byte % kLetters];
  }
  return code;
}

std::string generateFamilyCode() {
  std::array<std::uint8_t, 32> pool{};
  // Counts as used up, so the first call fills the pool.
  std::size_t used = pool.size();
  return familyCodeFrom([&]() -> std::uint8_t {
    if (used == pool.size()) {
      base::randomBytes(pool);
      used = 0;
    }
    return pool[used++];
  });
}

}  // namespace wirelet::accounts
