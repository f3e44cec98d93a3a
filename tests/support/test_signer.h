#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "support/scratch_dir.h"

namespace wirelet::testing {

// A minisign key pair made for one test with Debian's minisign (never a release key), and
// signatures made with it.
class TestSigner {
 public:
  explicit TestSigner(const std::string& name) : dir_(name) {
    run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec"));
  }

  // The key as the build carries it: Base64 of the whole public-key file.
  std::string publicKeyBase64() const {
    const std::string file = readFile(dir_ / "key.pub");
    std::string out(sodium_base64_encoded_len(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(file.data()),
                      file.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }

  // The signature file's text for `content` ("ED" form, or "Ed" when `legacy`).
  std::string sign(const std::string& content, const std::string& trustedComment,
                   bool legacy = false) const {
    const auto file = dir_ / "signed";
    std::ofstream(file, std::ios::binary) << content;
    run("minisign -S -q" + std::string(legacy ? " -l" : "") + " -s " + quoted(dir_ / "key.sec") +
        " -m " + quoted(file) + " -x " + quoted(dir_ / "signed.minisig") + " -t " +
        quoted(trustedComment));
    return readFile(dir_ / "signed.minisig");
  }

 private:
  static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  static void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("failed: " + command);
  }

  ScratchDir dir_;
};

}  // namespace wirelet::testing
