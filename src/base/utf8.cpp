/*
 * Turns raw bytes into valid UTF-8 and counts or cuts text by characters. One classifier,
 * sequenceAt, serves both the one-shot conversion and the stream decoder. The decoder holds back
 * at most three bytes between pieces, so finish() has to be called when the stream ends to account
 * for them. The counting and cutting helpers look only at continuation bits and expect valid text.
 */
#include "base/utf8.h"

namespace wirelet::base {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or of the maximal invalid prefix (negated).
// Follows the "maximal subpart" rule, so each broken sequence yields exactly one U+FFFD.
long sequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t need;
  // These bounds apply to the first continuation byte only: they shut out overlong forms after E0
  // and F0, surrogates after ED and values past U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // Running out of text and meeting a wrong byte both return minus the bytes accepted so far: E2
    // 82 41 gives -2, and decoding resumes at 41.
    if (i + k >= s.size()) return -static_cast<long>(k);
    const unsigned char d = b(i + k);
    const unsigned char dlo = k == 1 ? lo : 0x80, dhi = k == 1 ? hi : 0xBF;
    if (d < dlo || d > dhi) return -static_cast<long>(k);
  }
  return static_cast<long>(need + 1);
}
}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const long n = sequenceAt(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

namespace {
// Length of the unfinished character at the end of `s`: a lead byte followed by fewer valid
// continuation bytes than it needs and nothing else. 0 when the text ends cleanly.
std::size_t unfinishedTail(std::string_view s) {
  // An unfinished character has at most three bytes, since a fourth would complete even the
  // longest.
  const std::size_t from = s.size() > 3 ? s.size() - 3 : 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0xC2 || c > 0xF4) continue;
    const long n = sequenceAt(s, i);
    // A sequence that breaks off exactly at the end may still be completed; one that breaks
    // earlier is damaged. The bytes 41 E2 82 give 2.
    if (n < 0 && i + static_cast<std::size_t>(-n) >= s.size()) return s.size() - i;
  }
  return 0;
}
}  // namespace

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string_view text = bytes;
  if (!held_.empty()) {
    held_.append(bytes);
    text = held_;
  }
  const std::size_t tail = unfinishedTail(text);
  std::string out = lossyUtf8(text.substr(0, text.size() - tail));
  // `text` may be a view into held_, so the rest is copied to a new string before held_ is
  // replaced.
  held_ = std::string(text.substr(text.size() - tail));
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out = held_.empty() ? std::string() : std::string(kReplacement);
  held_.clear();
  return out;
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

namespace {
bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += continuation(c) ? 0 : 1;
  return count;
}

std::string_view firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    // The cut falls where the first unwanted character starts, which keeps the continuation bytes
    // of the last wanted one.
    if (seen++ == count) return text.substr(0, i);
  }
  return text;
}

std::string_view prefixWithin(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out; while it continues a character, the cut moves back
  // towards that character's start.
  std::size_t end = bytes;
  while (end > 0 && continuation(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace wirelet::base
