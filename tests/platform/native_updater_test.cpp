// The updater against a local release server on 127.0.0.1, with packages signed at test time.
#include "platform/native_updater.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/manual_loop.h"
#include <nlohmann/json.hpp>

#include "fixtures/local_update_server.h"
#include "platform/curl_http.h"
#include "support/pump.h"
#include "support/scratch_dir.h"
#include "support/test_signer.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::readFile;

namespace {

struct NativeUpdaterTest : ::testing::Test {
  NativeUpdaterTest() {
    std::ofstream(executable) << "old version";
    platform::NativeUpdater::Config config;
    config.manifestUrl = server.url("/downloads/latest.json");
    config.key = *host::parseMinisignKey(signer.publicKeyBase64());
    config.runningVersion = "0.3.2";
    config.target = "linux-x86_64";
    config.executable = executable;
    updater = std::make_unique<platform::NativeUpdater>(
        loop, std::make_shared<platform::CurlHttpClient>(loop), config);
  }

  // The manifest offering `version` for this target, its package at /files/wirelet.
  void offer(const std::string& version, const std::string& package, const std::string& signature) {
    const nlohmann::json manifest = {
        {"version", version},
        {"pub_date", "2026-12-15T05:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url("/files/wirelet")}, {"signature", signature}}}}}};
    server.put("/downloads/latest.json", 200, manifest.dump());
    server.put("/files/wirelet", 200, package);
  }

  std::expected<std::optional<host::UpdateRelease>, std::string> check() {
    std::optional<std::expected<std::optional<host::UpdateRelease>, std::string>> result;
    updater->check([&](auto found) { result = std::move(found); });
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return result.has_value(); }));
    return *result;
  }

  std::expected<void, std::string> install(const host::UpdateRelease& release) {
    std::optional<std::expected<void, std::string>> result;
    updater->install(release, [&](auto installed) { result = std::move(installed); });
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return result.has_value(); }));
    return *result;
  }

  wirelet::testing::TestSigner signer{"updater-key"};
  wirelet::testing::LocalUpdateServer server;
  wirelet::testing::ScratchDir dir{"updater-app"};
  std::filesystem::path executable = dir / "wirelet";
  base::ManualLoop loop;
  std::unique_ptr<platform::NativeUpdater> updater;
};

TEST_F(NativeUpdaterTest, ChecksAgainstTheServer) {
  const std::string newer = R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"newer", 200, newer, "offer 0.4.0"},
      {"equal", 200, R"({"version":"0.3.2","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "none"},
      {"older", 200, R"({"version":"0.2.9","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "none"},
      {"no content", 204, "", "none"},
      {"bad status", 503, "busy", "the update server answered HTTP 503"},
      {"not JSON", 200, "<html>", "the update manifest is not a JSON object"},
      {"missing target", 200, R"({"version":"0.4.0","platforms":{}})",
       "the update manifest has no build for linux-x86_64"},
  };
  for (const Case& c : cases) {
    server.put("/downloads/latest.json", c.status, c.body);
    const auto found = check();
    EXPECT_EQ(!found ? found.error() : !*found ? "none" : "offer " + (*found)->version, c.outcome)
        << c.name;
  }
}

TEST_F(NativeUpdaterTest, AnUnreachableServerFailsTheCheck) {
  platform::NativeUpdater::Config config = updater->config();
  config.manifestUrl = "http://127.0.0.1:1/downloads/latest.json";
  updater = std::make_unique<platform::NativeUpdater>(
      loop, std::make_shared<platform::CurlHttpClient>(loop), config);
  const auto found = check();
  ASSERT_FALSE(found);
  EXPECT_FALSE(found.error().empty());
}

TEST_F(NativeUpdaterTest, OnlyAVerifiedPackageReplacesTheExecutable) {
  const std::string package = "#!/bin/sh\necho 0.4.0\n";
  wirelet::testing::TestSigner stranger("updater-stranger");
  struct Case {
    const char* name;
    std::string served;     // what the server hands out
    std::string signature;  // what the manifest says
    std::string error;
  };
  const std::vector<Case> cases = {
      {"signed by another key", package, stranger.sign(package, "version:0.4.0"),
       "the update was signed with another key"},
      {"tampered package", package + "rm -rf ~\n", signer.sign(package, "version:0.4.0"),
       "the update's signature does not match its contents"},
      {"signed for another version", package, signer.sign(package, "version:0.5.0"),
       "the update signature is for version 0.5.0, not 0.4.0"},
  };
  for (const Case& c : cases) {
    offer("0.4.0", c.served, c.signature);
    const auto found = check();
    ASSERT_TRUE(found && *found) << c.name;
    const auto installed = install(**found);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(readFile(executable), "old version") << c.name;
  }
  // A missing package is a failed download.
  offer("0.4.0", package, signer.sign(package, "version:0.4.0"));
  auto found = check();
  server.put("/files/wirelet", 404, "");
  EXPECT_EQ(install(**found).error(), "the download answered HTTP 404");
  EXPECT_EQ(readFile(executable), "old version");

  offer("0.4.0", package, signer.sign(package, "timestamp:1\tfile:wirelet\tversion:0.4.0"));
  found = check();
  ASSERT_TRUE(install(**found));
  EXPECT_EQ(readFile(executable), package);
}

// A server that declares a body of a terabyte, sends a few bytes of it and then waits: only a
// client that believes the head gives up at once.
TEST_F(NativeUpdaterTest, ADownloadDeclaredTooLargeIsRefusedAtItsHead) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread liar([listener] {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 20'000) != 1) return;
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    char request[4096];
    (void)::recv(peer, request, sizeof request, 0);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n0123456789abcdef";
    (void)::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
    // Held open until the client lets go (or 20 s pass).
    pollfd open{peer, POLLIN, 0};
    while (::poll(&open, 1, 20'000) == 1 && ::recv(peer, request, sizeof request, 0) > 0) {
    }
    ::close(peer);
  });
  host::UpdateRelease release;
  release.version = "0.4.0";
  release.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/files/wirelet";
  release.signature = "unused";
  const auto installed = install(release);
  liar.join();
  ::close(listener);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the update download is far too large");
  EXPECT_EQ(readFile(executable), "old version");
}

TEST_F(NativeUpdaterTest, TheAdapterInstallsThenRestarts) {
  const std::string package = "#!/bin/sh\necho 0.4.0\n";
  offer("0.4.0", package, signer.sign(package, "version:0.4.0"));
  int restarts = 0;
  auto shared = std::make_shared<platform::NativeUpdater>(
      loop, std::make_shared<platform::CurlHttpClient>(loop), updater->config());
  platform::NativeUpdaterAdapter adapter(shared, [&] {
    ++restarts;
    return std::string("cannot start the new version: test");
  });
  EXPECT_TRUE(adapter.available());
  std::optional<std::expected<std::optional<ports::UpdateOffer>, std::string>> offered;
  adapter.check([&](auto found) { offered = std::move(found); });
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return offered.has_value(); }));
  ASSERT_TRUE(*offered && **offered);
  EXPECT_EQ((**offered)->version, "0.4.0");
  std::optional<std::expected<void, std::string>> applied;
  (**offered)->apply([&](auto result) { applied = std::move(result); });
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return applied.has_value(); }));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(applied->error(), "cannot start the new version: test");
  EXPECT_EQ(readFile(executable), package);
}

}  // namespace
