#pragma once

#include <string>
#include <string_view>

namespace wirelet::base {

// Bytes as UTF-8 text: each maximal invalid sequence becomes U+FFFD, valid text passes unchanged.
std::string lossyUtf8(std::string_view bytes);

// Decodes UTF-8 that arrives in pieces: a character split between pieces is joined, malformed
// bytes become U+FFFD as in lossyUtf8.
class Utf8StreamDecoder {
 public:
  // The text of `bytes` together with what was held back from earlier pieces; the bytes of a
  // character that may still be completed by the next piece are held back.
  std::string feed(std::string_view bytes);
  // What is still held back, as U+FFFD (the stream ended inside a character); empty otherwise.
  std::string finish();

 private:
  std::string held_;
};

// The number of characters (code points) in UTF-8 text.
std::size_t codePoints(std::string_view text);
// The longest prefix of `text` with at most `count` characters; never ends inside a character.
std::string_view firstCodePoints(std::string_view text, std::size_t count);
// The longest prefix of `text` with at most `bytes` bytes that does not end inside a character.
std::string_view prefixWithin(std::string_view text, std::size_t bytes);

// Only A–Z / a–z change case; every other byte stays as it is.
std::string asciiLower(std::string text);
std::string asciiUpper(std::string text);

}  // namespace wirelet::base
