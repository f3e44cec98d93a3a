// The real executable, driven from outside as a person or a script would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/process_runner.h"

using namespace std::chrono_literals;
using wirelet::host::output_with_timeout;

namespace {
// Runs the binary with `input` on its standard input.
wirelet::host::ChildOutput run(const std::vector<std::string>& args,
                               const std::string& input = "") {
  const auto inputFile =
      std::filesystem::temp_directory_path() / ("wirelet-cli-in-" + std::to_string(::getpid()));
  std::ofstream(inputFile, std::ios::binary) << input;
  std::vector<std::string> shArgs{"-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh",
                                  inputFile.string(), WIRELET_BINARY};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  auto r = output_with_timeout({"/bin/sh", shArgs}, 60s);
  std::filesystem::remove(inputFile);
  EXPECT_TRUE(r.has_value());
  return r ? *r : wirelet::host::ChildOutput{};
}
}  // namespace

TEST(Executable, AnswersTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--version"}, "", 0, "0.3.2\n", ""},
      {{"--bogus"}, "", 2, "", "wirelet: unknown argument '--bogus' (try --help)\n"},
      {{"invoke", "list_ports"}, "", 0, "[]\n", ""},
      {{"invoke", "run_sketch"},
       R"({"code":"x","fqbn":"arduino:avr:mega","core":3})",
       1,
       "",
       "invalid args `core` for command `run_sketch`: expected a string\n"},
      {{"invoke", "list_ports"},
       "[1,",
       2,
       "",
       "wirelet: the arguments on standard input are not valid JSON\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args, c.input);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(Executable, InvokeSavesTextFromTheShell) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("wirelet-cli-save-" + std::to_string(::getpid()) + ".ino");
  const auto r =
      run({"invoke", "save_text_file"},
          R"({"path":")" + file.string() + R"(","content":"// 你好\nvoid loop() {}\n"})");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "// 你好\nvoid loop() {}\n");
  std::filesystem::remove(file);
}
