// A copy of the real executable updating itself from a local release server, with a package and
// a key made for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "fixtures/local_update_server.h"
#include "host/process_runner.h"
#include "support/scratch_dir.h"
#include "support/test_signer.h"
#include "wirelet/build_config.h"

using namespace std::chrono_literals;
using namespace wirelet;

namespace {

// Starts a copy of the real program as a child process and checks its exit status, output and file
// on disk. The constructor makes that copy in a scratch folder and points the update address and
// key at the test's own server and signer through the environment, which each child inherits. A
// test calls offer() to publish a signed release, then run() to have the copy look for it or
// install it. Installing replaces the copy, so later runs in the same test start whatever is there
// by then.
struct UpdateCliTest : ::testing::Test {
  UpdateCliTest() {
    std::filesystem::copy_file(WIRELET_BINARY, app);
    setenv("WIRELET_UPDATE_URL", server.url("/downloads/latest.json").c_str(), 1);
    setenv("WIRELET_UPDATE_PUBKEY", signer.publicKeyBase64().c_str(), 1);
  }
  // The environment belongs to the whole test process, so the settings are removed before another
  // test can inherit them.
  ~UpdateCliTest() override {
    unsetenv("WIRELET_UPDATE_URL");
    unsetenv("WIRELET_UPDATE_PUBKEY");
  }

  // Allows 60 seconds. If the program cannot be run, the failure is recorded and an empty output
  // is returned, so the caller's checks still have something to read.
  host::ChildOutput run(std::vector<std::string> args) {
    auto r = host::output_with_timeout({app.string(), std::move(args)}, 60s);
    EXPECT_TRUE(r.has_value());
    return r ? *r : host::ChildOutput{};
  }

  // `version` goes into the manifest and `comment` into the signature, and the two are passed
  // separately so that a test can make them disagree.
  void offer(const std::string& version, const std::string& package, const std::string& comment) {
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "faster"},
        {"pub_date", "2026-12-15T05:00:00+08:00"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url("/files/wirelet.tar.gz")},
            {"signature", signer.sign(package, comment)}}}}}};
    server.put("/downloads/latest.json", 200, manifest.dump());
    server.put("/files/wirelet.tar.gz", 200, package);
  }

  wirelet::testing::TestSigner signer{"update-cli-key"};
  wirelet::testing::LocalUpdateServer server;
  wirelet::testing::ScratchDir dir{"update-cli-app"};
  // Built from `dir`, so it has to be declared after it.
  std::filesystem::path app = dir / "wirelet";
};

// A gzip-compressed tar holding the new "wirelet": a script that reports another version.
std::string newBuild(const wirelet::testing::ScratchDir& dir) {
  // The stream is closed by its inner block before tar reads the script, otherwise the text might
  // not be on disk yet. Changing folder with -C stores the file as plain "wirelet", with no
  // folders in front of its name.
  std::filesystem::create_directories(dir / "build");
  {
    std::ofstream script(dir / "build/wirelet");
    script << "#!/bin/sh\necho 0.9.0\n";
  }
  std::filesystem::permissions(dir / "build/wirelet", std::filesystem::perms::owner_all);
  EXPECT_EQ(std::system(("tar czf " + (dir / "new.tar.gz").string() + " -C " +
                         (dir / "build").string() + " wirelet")
                            .c_str()),
            0);
  return wirelet::testing::readFile(dir / "new.tar.gz");
}

TEST_F(UpdateCliTest, CheckTellsWhatIsOffered) {
  // A 204 answer means there is nothing newer, and the check counts that as success.
  server.put("/downloads/latest.json", 204, "");
  auto r = run({"update", "check"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no update: 0.3.2 is the latest version\n");

  // The package is not a real archive, which does not matter here because the check reports the
  // manifest's version without installing.
  offer("0.4.0", "pkg", "version:0.4.0");
  r = run({"update", "check"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "update available: 0.4.0\n");

  // A server error goes to stderr with exit status 1, unlike having no update.
  server.put("/downloads/latest.json", 500, "");
  r = run({"update", "check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "wirelet: the update check failed: the update server answered HTTP 500\n");
}

TEST_F(UpdateCliTest, InstallReplacesTheExecutableOnlyWithAVerifiedBuild) {
  wirelet::testing::ScratchDir work("update-cli-build");
  const std::string package = newBuild(work);

  // Signed for another version: refused, and the copy still runs as itself.
  offer("0.9.0", package, "timestamp:1 file:wirelet.tar.gz version:0.8.0");
  auto r = run({"update", "install"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "wirelet: the update was not installed: the update signature is for version "
                   "0.8.0, not 0.9.0\n");
  // Running the copy again shows that the refused install left the old program in place.
  EXPECT_EQ(run({"--version"}).out, "0.3.2\n");

  offer("0.9.0", package, "timestamp:1 file:wirelet.tar.gz version:0.9.0");
  r = run({"update", "install"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "update available: 0.9.0\ninstalled 0.9.0 at " + app.string() +
                       "; it runs from the next start\n");
  // The next start is the new version.
  EXPECT_EQ(run({"--version"}).out, "0.9.0\n");
  // One entry means the install left no temporary file or backup beside the program.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(UpdateCliTest, AKeyFromTheEnvironmentCountsOnlyForALoopbackServer) {
  // The .invalid ending is reserved and never resolves. The key from the constructor is still set,
  // and the error has to name the address variable.
  setenv("WIRELET_UPDATE_URL", "https://releases.example.invalid/downloads/latest.json", 1);
  const auto r = run({"update", "check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("WIRELET_UPDATE_URL"), std::string::npos) << r.err;
  // With the built-in address, the environment's key is ignored. (A build carrying a real key
  // would go to the real release server here, which tests never do.)
  if (!std::string_view(config::kUpdatePubkey).empty()) return;
  unsetenv("WIRELET_UPDATE_URL");
  const auto built = run({"update", "install"});
  EXPECT_EQ(built.exitCode, 1);
  EXPECT_EQ(built.err, "wirelet: cannot update: this build has no update key, so it cannot update "
                       "itself\n");
}

}  // namespace
