// The real executable, driven from outside as a person or a script would.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "host/process_runner.h"
#include "support/fake_cli.h"

using namespace std::chrono_literals;
using wirelet::host::output_with_timeout;

namespace {
// Runs the binary with `input` on its standard input.
wirelet::host::ChildOutput run(const std::vector<std::string>& args, const std::string& input = "",
                               const std::string& binary = WIRELET_BINARY) {
  // The process id keeps test processes running side by side from sharing the file; within one
  // process the calls come one after another and reuse the name.
  const auto inputFile =
      std::filesystem::temp_directory_path() / ("wirelet-cli-in-" + std::to_string(::getpid()));
  std::ofstream(inputFile, std::ios::binary) << input;
  // "sh" fills $0 and the input file is $1, which the script keeps in f and shifts off, leaving
  // the binary and its arguments in "$@". Passed as separate words, they need no quoting. exec
  // replaces the shell, so the exit code is the binary's own.
  std::vector<std::string> shArgs{"-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh",
                                  inputFile.string(), binary};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  auto r = output_with_timeout({"/bin/sh", shArgs}, 60s);
  std::filesystem::remove(inputFile);
  EXPECT_TRUE(r.has_value());
  // If the process couldn't be run, the test is already marked failed; the empty result lets the
  // caller go on without reading an empty r.
  return r ? *r : wirelet::host::ChildOutput{};
}
std::string thousandParts() {
  std::string parts;
  for (int i = 0; i < 1000; ++i)
    parts += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","kind":"resistor"})";
  return R"({"schemaVersion":1,"parts":[)" + parts + R"(],"nets":[]})";
}
}  // namespace

TEST(Executable, AnswersTheCommandLine) {
  // Three exit codes are told apart: 0 for success, 1 for a command that refused its input, with a
  // bad circuit reported on standard output and bad arguments on standard error, and 2 for a wrong
  // command line or input that isn't JSON.
  const struct {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--version"}, "", 0, "0.3.2\n", ""},
      {{"--bogus"}, "", 2, "", "wirelet: unknown argument '--bogus' (try --help)\n"},
      {{"invoke", "list_ports"}, "", 0, "[]\n", ""},
      // JSON nested 100,000 levels deep is not JSON here: a clear refusal, not a crash.
      {{"invoke", "save_text_file"},
       "{\"path\":\"/tmp/x\",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}", 2, "",
       "wirelet: the arguments on standard input are not valid JSON\n"},
      {{"circuit", "validate"}, std::string(100'000, '[') + std::string(100'000, ']'), 2, "",
       "wirelet: the circuit on standard input is not valid JSON\n"},
      // A circuit no child could build is refused by counting, whatever it holds.
      {{"circuit", "validate"},
       thousandParts(),
       1,
       "{\"ok\":false,\"errors\":[\"too big: 1000 parts and 0 nets (at most 24 parts and 64 "
       "nets) — a child builds a few parts at a time: make it smaller\"],\"warnings\":[]}\n",
       ""},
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
  // Inside the raw strings \n is a JSON escape, so it is the program that turns it into a line
  // break.
  const auto r =
      run({"invoke", "save_text_file"},
          R"({"path":")" + file.string() + R"(","content":"// 你好\nvoid loop() {}\n"})");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "// 你好\nvoid loop() {}\n");
  std::filesystem::remove(file);
}

TEST(Executable, InvokeBuildsAndListsWithTheArduinoCliNextToIt) {
  // An installed copy of the app with arduino-cli beside it, as the locator looks first.
  wirelet::testing::FakeCli fake("cli-toolchain");
  const auto app = fake.dir() / "bin" / "wirelet";
  std::filesystem::create_directories(app.parent_path());
  std::filesystem::copy_file(WIRELET_BINARY, app);
  std::filesystem::create_symlink(wirelet::testing::FakeCli::program(),
                                  fake.dir() / "bin" / "arduino-cli");
  const auto runtime = fake.dir() / "runtime";
  std::filesystem::create_directories(runtime);
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer itself
  // only says whether the variable was set, so that the last line can restore it or remove it.
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  // An answer is picked by its leading arguments: {"upload"} also serves the full upload command
  // checked at the end. The last two values are standard error and the exit code, so the upload
  // fails with 1.
  fake.answer(
      {wirelet::testing::fakeAnswer({"board", "list", "--format", "json"},
                                    R"([{"address": "/dev/ttyACM0", "protocol": "serial"}])"),
       wirelet::testing::fakeAnswer({"core", "list"}, "arduino:avr 1.8.6\n"),
       wirelet::testing::fakeAnswer({"compile"}, "Sketch uses 924 bytes.\n"),
       wirelet::testing::fakeAnswer({"upload"}, "", "avrdude: can't open device\n", 1)});
  auto r = run({"invoke", "list_ports"}, "", app.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The tool gave just an address and a protocol. The label falls back to the address, and board
  // and fqbn are null instead of being left out.
  EXPECT_EQ(r.out, R"([{"address":"/dev/ttyACM0","label":"/dev/ttyACM0","board":null,"fqbn":null}])"
                   "\n");

  const std::string sketch = "// 闪烁\nvoid setup() {}\nvoid loop() {}\n";
  const nlohmann::json args = {
      {"code", sketch}, {"fqbn", "arduino:avr:mega"}, {"core", "arduino:avr"}};
  r = run({"invoke", "run_sketch"}, args.dump(), app.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The output is one JSON string, so it is parsed before the text is compared. Without a port the
  // run stops after compiling and still exits with 0.
  EXPECT_EQ(nlohmann::json::parse(r.out),
            "▶ Compiling…\nSketch uses 924 bytes.\n✅ Compiled\n\nℹ️ No port selected — compiled "
            "only, "
            "not uploaded.\nPlug in the board, pick a port below, then ▶ Run to flash it.\n");
  // arduino-cli wants the main .ino file to carry the name of its folder, hence the name twice.
  const auto folder = runtime / "wirelet_sketch";
  std::ifstream in(folder / "wirelet_sketch.ino", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sketch);

  auto withPort = args;
  withPort["port"] = "/dev/ttyACM0";
  r = run({"invoke", "run_sketch"}, withPort.dump(), app.string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      r.err.ends_with("avrdude: can't open device\n\n❌ Upload failed.\n• Make sure the right "
                      "port is selected (the one marked ✓ in the chat).\n• Close other "
                      "programs using the board (Arduino IDE / Serial Monitor) — only one "
                      "can use the port at a time.\n• Check the USB cable and that the "
                      "board is plugged in.\n"))
      << r.err;
  EXPECT_EQ(fake.calls().back(), (std::vector<std::string>{"upload", "-p", "/dev/ttyACM0", "--fqbn",
                                                           "arduino:avr:mega", folder.string()}));
  oldRuntime ? ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Executable, MonitorPrintsWhatTheBoardSaysAndSendsWhatIsTyped) {
  int board = -1, device = -1;
  char name[256] = {};
  // A pseudo-terminal stands in for the board: the test holds the board end and the monitor opens
  // the other by the path put in name.
  ASSERT_EQ(::openpty(&board, &device, name, nullptr, nullptr), 0);
  int toChild[2], fromChild[2], errors[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The pipe ends become the standard streams first; only then can the originals be closed. _exit
  // is reached if execl fails, and leaves without running the test program's own exit handlers.
  if (child == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::dup2(errors[1], 2);
    // Only the device side: the board's side held open here would keep the port from ever
    // hanging up.
    for (int fd : {board, device, toChild[0], toChild[1], fromChild[0], fromChild[1], errors[0],
                   errors[1]})
      ::close(fd);
    ::execl(WIRELET_BINARY, WIRELET_BINARY, "monitor", name, "--baud", "9600", nullptr);
    ::_exit(127);
  }
  // Without this the parent would itself keep the write ends of the output pipes open and never
  // read their end of file.
  for (int fd : {toChild[0], fromChild[1], errors[1], device}) ::close(fd);
  // Reads from `fd` until `wanted` has arrived or 10 s have passed.
  const auto readUntil = [](int fd, const std::string& wanted) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // poll waits 100 ms at a time so that the deadline is looked at even when nothing arrives.
    // What came in by then is returned, so a mismatch shows in the caller's check.
    while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  // The monitor opens the port a moment after it starts: the board says hello until it shows.
  std::string shown;
  for (int i = 0; i < 50 && shown.find("hello") == std::string::npos; ++i) {
    // The board ends its line with CR LF, while the monitor is expected to print a plain line
    // feed.
    ASSERT_EQ(::write(board, "hello\r\n", 7), 7);
    shown += readUntil(fromChild[0], "hello\n");
  }
  EXPECT_NE(shown.find("hello\n"), std::string::npos);
  ASSERT_EQ(::write(toChild[1], "led on\n", 7), 7);
  // (What the board said before the monitor set the port up may come back as the terminal's echo.)
  EXPECT_TRUE(readUntil(board, "led on\n").ends_with("led on\n"));
  ::close(board);  // unplugged
  // The monitor's input pipe is still open here, so it is the hang-up that ends it and not the end
  // of typing.
  EXPECT_EQ(readUntil(errors[0], "\n"), "wirelet: board disconnected (End of file)\n");
  int status = 0;
  ::waitpid(child, &status, 0);
  // WIFEXITED rules out death by a signal; the exit status means something only after a normal
  // exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  for (int fd : {toChild[1], fromChild[0], errors[0]}) ::close(fd);

  const auto missing = run({"monitor", "/dev/wirelet-no-board"}, "");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "wirelet: cannot open /dev/wirelet-no-board: No such file or directory\n");
}
