#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wirelet::host {

// A minisign public key: its 8-byte id and the Ed25519 key.
struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the Base64 text of a minisign key file (how the build carries it),
// as the key file itself, or as the bare key line.
std::expected<MinisignKey, std::string> parseMinisignKey(std::string_view text);

// Checks a minisign signature of `data`: the signature file's text (or the Base64 of that text),
// made by `key` in the prehashed ("ED") or legacy ("Ed") form, with a valid global signature over
// its trusted comment. When the trusted comment names a version ("version:1.2.3"), it must be
// `expectedVersion`. Returns the trusted comment.
std::expected<std::string, std::string> verifyMinisign(const MinisignKey& key,
                                                       std::string_view signature,
                                                       std::string_view data,
                                                       std::optional<std::string_view> expectedVersion);

}  // namespace wirelet::host
