/*
 * Guards a data folder with a non-blocking flock on a file inside it, owned through a move-only
 * file descriptor. The lock file is never deleted: the kernel's lock counts, not the file's
 * existence, so a leftover file blocks nobody.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace wirelet::platform {

// The source is left with -1, which means no lock, so only one object closes the descriptor.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<InstanceLock, InstanceLock::Refusal> InstanceLock::take(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(Refusal{false, "cannot create " + folder.string() + ": " + error.message()});
  ::chmod(folder.c_str(), 0700);
  const std::filesystem::path file = folder / "wirelet.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(Refusal{false, "cannot open " + file.string() + ": " + std::strerror(errno)});
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may overwrite errno.
    const int why = errno;
    ::close(fd);
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; only this case sets held.
    if (why == EWOULDBLOCK) return std::unexpected(Refusal{true, "Wirelet is already open with " + folder.string()});
    return std::unexpected(Refusal{false, "cannot lock " + file.string() + ": " + std::strerror(why)});
  }
  return InstanceLock(fd);
}

}  // namespace wirelet::platform
