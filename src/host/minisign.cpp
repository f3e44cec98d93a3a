/*
 * Parses minisign public keys and checks minisign signature files with libsodium. Key and
 * signature text go through the same steps: find the file's text, split it into lines, decode the
 * Base64 line, then cut the bytes at fixed offsets. Verification first checks the signature over
 * the data, then the global signature that covers the trusted comment, and only then reads a
 * version from that comment. Each failed step returns its own message, and nothing is kept between
 * calls except that libsodium has been started.
 */
#include "host/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace wirelet::host {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends with a space because the text after this prefix is what the global signature covers; the
// prefix itself is not signed.
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodiumReady() {
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure. The static runs it once, also when threads race here.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> fromBase64(std::string_view text) {
  // Base64 decodes to fewer bytes than it has characters, so the text's own size is always room
  // enough; the string is cut to the real length afterwards.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // Spaces, tabs and line ends are skipped. With no end pointer given, leftover characters that
  // are not Base64 make the call fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, so the caller must keep that string alive. A final newline adds no
// empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    result.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

// The text of a minisign file given as itself or as Base64 of itself.
std::optional<std::string> fileText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = fromBase64(text);
  if (decoded && decoded->starts_with(kUntrusted)) return decoded;
  return std::nullopt;
}

// The value of the "version:" entry of a trusted comment, if it names one.
std::optional<std::string_view> commentVersion(std::string_view comment) {
  constexpr std::string_view kTag = "version:";
  for (std::size_t at = 0; at < comment.size();) {
    const std::size_t end = comment.find_first_of(" \t", at);
    const std::string_view token = comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // For "file:a version:1.2" the first token is passed over and the second returns "1.2". The
    // tag must start a token, and the first one found wins. A bare "version:" returns an empty
    // value, not none.
    if (token.starts_with(kTag)) return token.substr(kTag.size());
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::expected<MinisignKey, std::string> parseMinisignKey(std::string_view text) {
  if (!sodiumReady()) return std::unexpected(std::string("the signature library cannot start"));
  // Text that is not a key file, plain or in Base64, is taken as the bare key line.
  std::string keyLine(text);
  if (const auto file = fileText(text)) {
    const auto fileLines = lines(*file);
    if (fileLines.size() < 2) return std::unexpected(std::string("the update key file has no key line"));
    keyLine = std::string(fileLines[1]);
  }
  const auto raw = fromBase64(keyLine);
  // The 42 bytes are a 2-byte algorithm mark, the 8-byte id and the 32-byte key, hence the offsets
  // 2 and 10 below. The size check must come before the copies.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("the update key is not a minisign public key"));
  MinisignKey key;
  std::memcpy(key.id.data(), raw->data() + 2, key.id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

std::expected<std::string, std::string> verifyMinisign(const MinisignKey& key,
                                                       std::string_view signature,
                                                       std::string_view data,
                                                       std::optional<std::string_view> expectedVersion) {
  if (!sodiumReady()) return std::unexpected(std::string("the signature library cannot start"));
  const auto file = fileText(signature);
  if (!file) return std::unexpected(std::string("the update signature is not a minisign signature"));
  const auto fileLines = lines(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Further lines are ignored.
  if (fileLines.size() < 4 || !fileLines[2].starts_with(kTrusted))
    return std::unexpected(std::string("the update signature is incomplete"));
  const auto sig = fromBase64(fileLines[1]);
  const auto global = fromBase64(fileLines[3]);
  // The 74 bytes are the 2-byte algorithm mark, the 8-byte key id and the 64-byte signature, which
  // therefore starts at byte 10.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the update signature is malformed"));
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed")
    return std::unexpected("the update signature uses an unknown algorithm: " + algorithm);
  // A differing id is reported here as another key, apart from the later error for contents that
  // do not match.
  if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0)
    return std::unexpected(std::string("the update was signed with another key"));
  const auto* signatureBytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int verified;
  if (algorithm == "ED") {
    // The prehashed form signs the 64-byte BLAKE2b digest of the data, so the digest length must
    // stay at the maximum for signatures to match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signatureBytes, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signatureBytes,
                                           reinterpret_cast<const unsigned char*>(data.data()),
                                           data.size(), key.key.data());
  }
  if (verified != 0)
    return std::unexpected(std::string("the update's signature does not match its contents"));

  const std::string_view comment = fileLines[2].substr(kTrusted.size());
  // The global signature covers the 64 raw signature bytes followed directly by the comment, so a
  // 20-byte comment makes an 84-byte message. This ties the comment to this one signature.
  std::string signed_(sig->data() + 10, crypto_sign_BYTES);
  signed_.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_.data()),
                                  signed_.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the update signature's trusted comment was altered"));
  // Runs after the global check, so the version comes from signed text. Versions are compared as
  // text, so "1.2" and "1.2.0" differ; without an expected version the comparison is skipped.
  if (const auto version = commentVersion(comment); version && expectedVersion &&
                                                     *version != *expectedVersion)
    return std::unexpected("the update signature is for version " + std::string(*version) +
                           ", not " + std::string(*expectedVersion));
  // Returned as a copy because `comment` points into the local `file`.
  return std::string(comment);
}

}  // namespace wirelet::host
