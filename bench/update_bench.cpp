// What a self-update costs: verifying a 20 MB package's signature, and the whole way from "Update"
// to the restart for the real executable served from a release server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "base/manual_loop.h"
#include "fixtures/local_update_server.h"
#include "host/minisign.h"
#include "platform/curl_http.h"
#include "platform/native_updater.h"
#include "support/scratch_dir.h"
#include "support/test_signer.h"

using namespace wirelet;

namespace {

// The fixed seed gives the same bytes on every run. Each byte takes one 64-bit draw and keeps its
// low 8 bits.
std::string randomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void BM_VerifyPackage(benchmark::State& state) {
  wirelet::testing::TestSigner signer("bench-verify");
  const auto key = *host::parseMinisignKey(signer.publicKeyBase64());
  // 20 shifted left by 20 is 20,971,520 bytes.
  const std::string package = randomBytes(20u << 20);
  // Argument 0 measures the prehashed signature, argument 1 the legacy one.
  const bool legacy = state.range(0) == 1;
  // Signing happens once, before the loop. The version in this text is the one verifyMinisign is
  // given below.
  const std::string signature = signer.sign(package, "version:0.4.0", legacy);
  for (auto _ : state) {
    auto verified = host::verifyMinisign(key, signature, package, "0.4.0");
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  state.SetLabel(legacy ? "20 MB, legacy Ed" : "20 MB, prehashed ED");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(BM_VerifyPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DownloadToRestart(benchmark::State& state) {
  wirelet::testing::TestSigner signer("bench-update");
  wirelet::testing::LocalUpdateServer server;
  wirelet::testing::ScratchDir dir("bench-update-app");
  std::ifstream in(WIRELET_BINARY, std::ios::binary);
  const std::string package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const nlohmann::json manifest = {
      {"version", "0.4.0"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.url("/files/wirelet")},
          {"signature", signer.sign(package, "version:0.4.0")}}}}}};
  server.put("/downloads/latest.json", 200, manifest.dump());
  server.put("/files/wirelet", 200, package);

  // Callbacks posted to this loop run when the benchmark calls runPending, so the waiting loop
  // below has to keep turning it.
  base::ManualLoop loop;
  platform::NativeUpdater::Config config;
  config.manifestUrl = server.url("/downloads/latest.json");
  config.key = *host::parseMinisignKey(signer.publicKeyBase64());
  // Older than the manifest's 0.4.0, so the check has an update to offer.
  config.runningVersion = "0.3.2";
  config.target = "linux-x86_64";
  // A path in the scratch folder, so the binary that was read as the package is not the update's
  // target.
  config.executable = dir / "wirelet";
  auto updater = std::make_shared<platform::NativeUpdater>(
      loop, std::make_shared<platform::CurlHttpClient>(loop), config);
  // The restart step only returns a text instead of replacing the process, so the benchmark can go
  // on to its next iteration.
  platform::NativeUpdaterAdapter adapter(updater, [] { return std::string("restart"); });
  for (auto _ : state) {
    // From the check that finds the offer to the moment the restart would begin.
    bool restarted = false;
    adapter.check([&](std::expected<std::optional<ports::UpdateOffer>, std::string> found) {
      if (!found || !*found) return state.SkipWithError("no offer");
      (*found)->apply([&](std::expected<void, std::string> applied) {
        // Reaching the restart shows up as the error "restart". A plain success or another error
        // leaves the flag false, and the check after the loop reports it.
        restarted = !applied && applied.error() == "restart";
      });
    });
    // At most 6000 waits of 10 ms, about 60 seconds, before the iteration is given up; it ends as
    // soon as the flag is set.
    for (int i = 0; i < 6000 && !restarted; ++i) {
      loop.waitForPosted(std::chrono::milliseconds(10));
      loop.runPending();
    }
    if (!restarted) state.SkipWithError("the update did not reach the restart");
  }
  // The shift drops the fraction, so a package of 7.9 MB is labelled 7 MB.
  state.SetLabel(std::to_string(package.size() >> 20) + " MB executable over loopback");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(BM_DownloadToRestart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
