#include "host/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace wirelet::host {

namespace {

std::unexpected<std::string> systemError(int err) {
  return std::unexpected(std::string(std::strerror(err)));
}

// Writes all of `content` to `fd`.
std::expected<void, std::string> writeAll(int fd, std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// In place: for a folder where no new file may be made beside the target.
std::expected<void, std::string> writeInPlace(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return systemError(errno);
  auto written = writeAll(fd, content);
  if (::close(fd) != 0 && written) return systemError(errno);
  return written;
}

}  // namespace

std::expected<void, std::string> save_text_file(const std::string& path, std::string_view content) {
  // A link is followed, so the file it points to is the one replaced.
  std::string target = path;
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const auto real = std::filesystem::canonical(path, error);
    if (!error) target = real.string();
  }
  const std::filesystem::path where(target);
  std::string temp = (where.parent_path() / ("." + where.filename().string() + ".wirelet-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return writeInPlace(target, content);
    return systemError(errno);
  }
  // A file that is replaced keeps its permissions; a new one gets the usual ones.
  struct stat old {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode = ::umask(0);
    ::umask(mode);
    mode = 0666 & ~mode;
  }
  auto written = writeAll(fd, content);
  if (written && ::fchmod(fd, mode) != 0) written = systemError(errno);
  if (written && ::fsync(fd) != 0) written = systemError(errno);
  if (::close(fd) != 0 && written) written = systemError(errno);
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = systemError(errno);
  // Whatever went wrong, the file that was there is whole and nothing is left beside it.
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace wirelet::host
