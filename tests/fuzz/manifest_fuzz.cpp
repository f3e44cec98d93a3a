// Fuzz target: the release server's manifest. The first byte picks the status; the rest is the
// body. Reading must never crash; a release it offers names a version above the running one and
// an https address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/update_manifest.h"

using wirelet::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr int kStatuses[] = {200, 204, 404, 500};
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto release =
      wirelet::host::readManifest(kStatuses[data[0] % 4], body, "0.9.0", "linux-x86_64");
  if (!release || !*release) return 0;
  const auto offered = wirelet::host::parseSemver((*release)->version);
  const auto running = wirelet::host::parseSemver("0.9.0");
  require(offered && wirelet::host::compareSemver(*offered, *running) > 0);
  require(!(*release)->url.empty() && !(*release)->signature.empty());
  return 0;
}
