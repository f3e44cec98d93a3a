// Signatures made with Debian's minisign and keys made for each test; packages unpacked and
// executables replaced on disk; the restart into a new executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "host/minisign.h"
#include "host/update_install.h"
#include "support/scratch_dir.h"
#include "support/test_signer.h"

using namespace wirelet;
using wirelet::testing::readFile;
using wirelet::testing::ScratchDir;
using wirelet::testing::TestSigner;

namespace {

// The encoded length from libsodium includes the closing NUL, which pop_back drops: three bytes of
// text give a length of 5, and 4 characters are returned.
std::string base64(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// The signature file with its trusted comment line replaced.
std::string withComment(const std::string& signature, const std::string& comment) {
  // The leading newline ties the match to the start of a line, so "untrusted comment: " is not
  // found. The signature must hold such a line. What follows it is kept, so the signature over the
  // old comment now stands beside a new one.
  const std::size_t start = signature.find("\ntrusted comment: ");
  const std::size_t end = signature.find('\n', start + 1);
  return signature.substr(0, start) + "\ntrusted comment: " + comment + signature.substr(end);
}

TEST(Minisign, OnlyTheConfiguredKeysUntamperedSignaturesPass) {
  TestSigner signer("minisign-good");
  TestSigner stranger("minisign-other");
  const auto key = host::parseMinisignKey(signer.publicKeyBase64());
  ASSERT_TRUE(key) << key.error();
  const std::string package = "#!/bin/sh\necho 0.4.0\n";
  const std::string prehashed = signer.sign(package, "timestamp:1 file:wirelet version:0.4.0");
  const std::string legacy = signer.sign(package, "timestamp:1 file:wirelet", true);
  // The signature line is Base64 of bytes that begin with the algorithm's two letters. "ED" gives
  // the 6-bit values 17 and 20, so R and U; "Ed" gives 17 and 22, so R and W. This makes sure the
  // two cases below really cover both forms.
  ASSERT_NE(prehashed.find("\nRU"), std::string::npos) << "expected the ED form";
  ASSERT_NE(legacy.find("\nRW"), std::string::npos) << "expected the Ed form";

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;  // empty: accepted
  };
  // Each refusal has its own text, so a case fails if the right signature is refused for the wrong
  // reason. The legacy comment names no version and still passes, while a signed comment with
  // version:0.3.9 is refused when 0.4.0 is expected. The cut-short case ends just before the
  // trusted comment line.
  const std::vector<Case> cases = {
      {"prehashed", prehashed, package, ""},
      {"legacy", legacy, package, ""},
      {"Base64 of the signature file", base64(prehashed), package, ""},
      {"another key", stranger.sign(package, "timestamp:1"), package,
       "the update was signed with another key"},
      {"tampered package", prehashed, package + " ", "the update's signature does not match its contents"},
      {"tampered package, legacy", legacy, "#!/bin/sh\necho 0.4.1\n",
       "the update's signature does not match its contents"},
      {"tampered trusted comment", withComment(prehashed, "timestamp:1 file:wirelet version:0.9.0"),
       package, "the update signature's trusted comment was altered"},
      {"signed for another version", signer.sign(package, "version:0.3.9"), package,
       "the update signature is for version 0.3.9, not 0.4.0"},
      {"not a signature", "hello", package, "the update signature is not a minisign signature"},
      {"cut short", prehashed.substr(0, prehashed.find("\ntrusted")), package,
       "the update signature is incomplete"},
  };
  for (const Case& c : cases) {
    const auto verified = host::verifyMinisign(*key, c.signature, c.data, "0.4.0");
    // Acceptance becomes an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(verified ? std::string() : verified.error(), c.error) << c.name;
  }
  for (const char* bad : {"not a key", "", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(host::parseMinisignKey(bad)) << bad;
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh folder holding one
// file, "old version". dir must stay declared before target, whose initializer uses it.
struct InstallTest : ::testing::Test {
  ScratchDir dir{"update-install"};
  std::filesystem::path target = dir / "wirelet";
  void SetUp() override { std::ofstream(target) << "old version"; }
};

TEST_F(InstallTest, ATarGzGivesItsWireletFileAndAPlainPackageIsTheExecutable) {
  // The executable lies one folder down and has a README beside it, so unpacking must search by
  // file name and pass over other entries.
  std::filesystem::create_directories(dir / "pack/wirelet-0.4.0");
  std::ofstream(dir / "pack/wirelet-0.4.0/README") << "read me";
  std::ofstream(dir / "pack/wirelet-0.4.0/wirelet") << "new executable";
  ASSERT_EQ(std::system(("tar czf " + (dir / "p.tar.gz").string() + " -C " +
                         (dir / "pack").string() + " wirelet-0.4.0")
                            .c_str()),
            0);
  const auto unpacked = host::executableFromPackage(readFile(dir / "p.tar.gz"));
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(*unpacked, "new executable");
  // Data without the gzip mark comes back unchanged. The literal is split because a hex escape
  // takes as many hex digits as follow, and the E of ELF is one.
  EXPECT_EQ(*host::executableFromPackage("\x7f" "ELF plain"), "\x7f" "ELF plain");

  // The second archive is well formed but holds just the README, so the error is about the missing
  // file and not the format.
  std::filesystem::remove(dir / "pack/wirelet-0.4.0/wirelet");
  ASSERT_EQ(std::system(("tar czf " + (dir / "q.tar.gz").string() + " -C " +
                         (dir / "pack").string() + " wirelet-0.4.0")
                            .c_str()),
            0);
  EXPECT_EQ(host::executableFromPackage(readFile(dir / "q.tar.gz")).error(),
            "the update archive holds no file named wirelet");
  // The first two bytes are the gzip mark, so the data is treated as a damaged archive and not as
  // a plain executable.
  EXPECT_EQ(host::executableFromPackage("\x1f\x8b garbage").error(),
            "the update package is not valid gzip data");
  EXPECT_FALSE(host::executableFromPackage(""));
}

// A copy the package manager put in place (listed among the package's files) or one this user
// cannot replace is updated by the system; a copy in a folder the user owns updates itself.
TEST_F(InstallTest, TheInstallKindFollowsThePackageListsAndWhoCanWrite) {
  const std::filesystem::path info = dir / "dpkg-info";
  std::filesystem::create_directories(info);
  EXPECT_FALSE(host::installedBySystem(target, info)) << "the user's own copy";
  // The exact path is listed here, but under another package's name, so both the list's name and
  // its lines matter.
  std::ofstream(info / "other.list") << "/.\n" << target.string() << "\n";
  EXPECT_FALSE(host::installedBySystem(target, info)) << "another package's list says nothing";
  std::ofstream(info / "wirelet.list") << "/.\n/usr\n" << target.string() << "\n/usr/share/doc\n";
  EXPECT_TRUE(host::installedBySystem(target, info)) << "listed by the package";
  // The matching list has to go first, or the answer would stay true whatever the next list says.
  std::filesystem::remove(info / "wirelet.list");
  // The line is the target's path with one more character, so a comparison by prefix would wrongly
  // match.
  std::ofstream(info / "wirelet:amd64.list") << target.string() << "x\n";
  EXPECT_FALSE(host::installedBySystem(target, info)) << "only the exact path counts";
  // Root may write anywhere, so only an ordinary user sees a folder it cannot write.
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // This does not stop the test on failure, so the permission is given back below either way.
    EXPECT_TRUE(host::installedBySystem(target, info)) << "a folder the user cannot write";
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

TEST_F(InstallTest, ReplacingIsAllOrNothing) {
  ASSERT_TRUE(host::replaceExecutable(target, "#!/bin/sh\necho new\n"));
  EXPECT_EQ(readFile(target), "#!/bin/sh\necho new\n");
  struct stat info{};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The mask drops the file type bits. SetUp's stream creates the file without execute permission,
  // so 0755 has to come from the replacement.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder that cannot be written keeps the old executable as it was.
  if (geteuid() != 0) {
    // Read and execute stay on, so the folder can still be entered and the old file read. Creating
    // or renaming an entry needs write permission on the folder, not on the file.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    EXPECT_FALSE(host::replaceExecutable(target, "newer"));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile(target), "#!/bin/sh\necho new\n");
  }
  // A target that is a folder cannot be replaced, and no temporary file stays behind.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(host::replaceExecutable(dir / "folder", "x"));
  // The two entries are the executable and the new folder; a leftover temporary file would make
  // three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(InstallTest, TheRestartedProcessIsTheNewExecutable) {
  // The new executable is a script that prints its first argument, so the output proves both that
  // it ran and that the arguments reached it.
  ASSERT_TRUE(host::replaceExecutable(target, "#!/bin/sh\necho \"restarted as 0.4.0 with $1\"\n"));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Standard output stays open across the change of executable, so what the script prints
    // arrives in the parent's pipe.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    host::restartInto(target, {"wirelet", "--flag"});
    // Reached when restartInto returns, which means the start failed. _exit skips the test
    // runner's exit handlers and buffered output copied by fork, and 99 fails the status check
    // below.
    _exit(99);
  }
  // The parent must close its own write end, or read would wait forever instead of reporting the
  // end of the output.
  close(out[1]);
  std::string heard;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(heard, "restarted as 0.4.0 with --flag\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Called in the test process itself, which works because a failed start returns its message; a
  // successful one would replace the test run.
  EXPECT_NE(host::restartInto(dir / "missing", {"x"}).find("cannot start"), std::string::npos);
}

}  // namespace
