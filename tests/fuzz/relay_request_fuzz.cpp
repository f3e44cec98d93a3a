// Fuzz target: a request body as any client might send it to the relay. Reading must never crash;
// an accepted request with a provider of its own must give a provider request whose headers hold
// no line break (nothing the client sends can add a header or a request upstream).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "relay/providers.h"
#include "relay/relay_wire.h"

using wirelet::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto request = wirelet::relay::parseRelayRequest(body);
  if (!request) {
    require(!request.error().message.empty());
    return 0;
  }
  require(!request->prompt.messages.empty());
  require(request->toolMode == !request->prompt.tools.empty());
  if (!request->own) return 0;
  auto target = wirelet::relay::resolveTarget(*request->own, nullptr);
  if (!target) return 0;
  const auto upstream = wirelet::relay::providerRequest(request->prompt, *target);
  for (const auto& [name, value] : upstream.headers)
    require(value.find_first_of("\r\n") == std::string::npos &&
            name.find_first_of("\r\n") == std::string::npos);
  require(upstream.url.find_first_of("\r\n ") == std::string::npos);
  return 0;
}
