// Fuzz target: bytes as the relay might stream them. The first byte picks a chunk size; the rest
// is the body. Reading must never crash, must not depend on how the body was cut into chunks, and
// every update must be the whole reply so far: valid UTF-8, each one extending the one before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz/fuzz_check.h"
#include "tutor/relay_client.h"

using wirelet::fuzz::require;

namespace {

struct Read {
  std::vector<std::string> updates;
  std::string text;
  std::size_t calls = 0;
  std::optional<std::string> error;
};

Read readInChunks(std::string_view body, std::size_t chunk) {
  Read read;
  wirelet::base::Utf8StreamDecoder decoder;
  wirelet::tutor::RelayEventStream stream;
  for (std::size_t at = 0; at < body.size() && !read.error; at += chunk) {
    read.error = stream.feed(decoder.feed(body.substr(at, chunk)),
                             [&](const std::string& soFar) { read.updates.push_back(soFar); });
  }
  read.text = stream.text();
  read.calls = stream.toolCalls().size();
  return read;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const Read whole = readInChunks(body, body.size() + 1);
  const Read cut = readInChunks(body, chunk);
  require(whole.updates == cut.updates);
  require(whole.text == cut.text);
  require(whole.calls == cut.calls);
  require(whole.error == cut.error);
  require(wirelet::base::lossyUtf8(whole.text) == whole.text);
  for (std::size_t i = 1; i < whole.updates.size(); ++i)
    require(whole.updates[i].starts_with(whole.updates[i - 1]));
  if (!whole.updates.empty()) require(whole.updates.back() == whole.text);
  return 0;
}
