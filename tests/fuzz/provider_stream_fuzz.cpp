// Fuzz target: a provider's streamed answer. The first byte picks the dialect and a chunk size;
// the rest is the body. Reading must never crash, must give the same events and the same end
// however the body is cut, and must never pass on more text than an answer may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/js_text.h"
#include "fuzz/fuzz_check.h"
#include "relay/provider_stream.h"

using wirelet::fuzz::require;

namespace {

using wirelet::relay::Dialect;

std::vector<std::string> readInChunks(Dialect dialect, std::string_view body, std::size_t chunk) {
  std::vector<std::string> seen;
  std::size_t text = 0;
  auto stream = wirelet::relay::makeProviderStream(dialect, [&](wirelet::relay::RelayEvent event) {
    if (event.kind == wirelet::relay::RelayEvent::Kind::text) {
      text += event.text.size();
      seen.push_back("text:" + event.text);
    } else {
      require(event.args.is_object());
      seen.push_back("tool:" + event.name + " " + wirelet::base::jsonText(event.args));
    }
  });
  std::optional<wirelet::relay::StreamFailure> failure;
  for (std::size_t at = 0; at < body.size() && !failure; at += chunk)
    failure = stream->feed(body.substr(at, chunk));
  if (!failure) failure = stream->finish();
  seen.push_back(failure ? "fail:" + failure->message : "end");
  require(text <= wirelet::relay::kMaxAnswerText);
  return seen;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr Dialect kDialects[] = {Dialect::anthropic, Dialect::openai, Dialect::gemini};
  const Dialect dialect = kDialects[data[0] % 3];
  const std::size_t chunk = 1 + (data[0] / 3) % 17;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  require(readInChunks(dialect, body, body.size() + 1) == readInChunks(dialect, body, chunk));
  return 0;
}
