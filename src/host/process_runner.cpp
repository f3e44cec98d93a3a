#include "host/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

extern char** environ;

namespace wirelet::host {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

RunError osError(int err) {
  return RunError{RunError::Kind::Os, err, std::strerror(err)};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Reads what is available without blocking; false once the pipe is at its end.
bool drain(Fd& fd, std::string& into) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.reset();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    fd.reset();
    return false;
  }
}

// 0 when `program` (a path, or a name looked up in PATH) can be run; else the errno a spawn of it
// would give.
int startable(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? 0 : errno;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    const std::string full = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(full.c_str(), X_OK) == 0) return 0;
    if (colon == std::string_view::npos) return ENOENT;
    dirs.remove_prefix(colon + 1);
  }
}

std::expected<ChildOutput, RunError> run(const Command& command,
                                         std::optional<std::chrono::milliseconds> limit,
                                         bool emptyStdin) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(osError(errno));
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(osError(errno));
  Fd errRead(errPipe[0]), errWrite(errPipe[1]);
  // The child's ends must block like ordinary stdout/stderr.
  ::fcntl(outWrite.get(), F_SETFL, 0);
  ::fcntl(errWrite.get(), F_SETFL, 0);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions_, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions_, errWrite.get(), STDERR_FILENO);
  if (emptyStdin)
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its own process group, so a kill also ends the compilers and uploaders it started; a clean
  // signal state, whatever the host's threads have blocked or ignored.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  posix_spawnattr_setflags(
      &setup.attr_,
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

  // A memory limit is in place before the program runs: util-linux's prlimit sets it on itself,
  // then becomes the program (set from here after the spawn, a program that starts others at
  // once could hand them out before the limit lands).
  std::vector<std::string> words;
  if (command.memoryLimit > 0) {
    // A program that cannot start is told as a spawn would tell it, not as prlimit's failure.
    if (const int missing = startable(command.program); missing != 0)
      return std::unexpected(osError(missing));
    const std::string bytes = std::to_string(command.memoryLimit);
    words = {"prlimit", "--data=" + bytes + ":" + bytes, "--"};
  }
  words.push_back(command.program);
  words.insert(words.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool searchPath = words.front().find('/') == std::string::npos;
  const int spawned =
      searchPath
          ? ::posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attr_, argv.data(), environ)
          : ::posix_spawn(&pid, argv[0], &setup.actions_, &setup.attr_, argv.data(), environ);
  if (spawned != 0) return std::unexpected(osError(spawned));
  const auto start = Clock::now();
  outWrite.reset();
  errWrite.reset();

  // A pidfd turns readable the moment the child ends, so the wait below never oversleeps it.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  ChildOutput output;
  int status = 0;
  for (;;) {
    // Has the child ended? Asked first, so a finished child is never reported as timed out.
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno != EINTR) return std::unexpected(osError(errno));
    if (waited == pid) break;

    int timeoutMs = -1;
    if (limit) {
      const auto elapsed = Clock::now() - start;
      if (elapsed > *limit) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::unexpected(RunError{RunError::Kind::TimedOut, 0, "timed out"});
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - elapsed);
      timeoutMs = static_cast<int>(left.count()) + 1;
    }
    if (!pidfd) timeoutMs = timeoutMs < 0 ? 10 : std::min(timeoutMs, 10);

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (outRead) fds[count++] = {outRead.get(), POLLIN, 0};
    if (errRead) fds[count++] = {errRead.get(), POLLIN, 0};
    if (pidfd) fds[count++] = {pidfd.get(), POLLIN, 0};
    const int ready = ::poll(fds.data(), count, timeoutMs);
    if (ready < 0 && errno != EINTR) return std::unexpected(osError(errno));
    if (outRead) drain(outRead, output.out);
    if (errRead) drain(errRead, output.err);
    if (command.outputLimit > 0 && output.out.size() + output.err.size() > command.outputLimit) {
      // A flood of output: the program is stopped, what it wrote so far is kept.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      output.outputCut = true;
      break;
    }
  }

  // Whatever the child wrote before it ended is in the pipes now; a grandchild that still holds
  // them open cannot keep us waiting.
  if (outRead) drain(outRead, output.out);
  if (errRead) drain(errRead, output.err);
  if (WIFEXITED(status)) output.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
  return output;
}

}  // namespace

std::expected<ChildOutput, RunError> output_with_timeout(const Command& command,
                                                         std::chrono::milliseconds limit) {
  return run(command, limit, false);
}

std::expected<ChildOutput, RunError> runPlain(const Command& command) {
  return run(command, std::nullopt, true);
}

}  // namespace wirelet::host
