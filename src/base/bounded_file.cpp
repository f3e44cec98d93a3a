/*
 * Opens a file, checks the open descriptor for kind and size, then reads it in chunks under the
 * same cap.
 */
#include "base/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wirelet::base {

namespace {

// Names a unit only for exact multiples, trying megabytes first: 2048 gives "2 KB", but 1536 gives
// "1536 bytes".
std::string sizeWords(std::size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::expected<std::string, std::string> readBoundedFile(const std::filesystem::path& path,
                                                        std::size_t maxBytes) {
  // Non-blocking, so opening a named pipe with no writer returns at once instead of waiting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Closes the descriptor on every return below, after the error text has been built from errno.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks the descriptor, not the path, so the answer is about the very file that will be read.
  if (::fstat(fd, &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected("it is a folder, not a file");
  if (!S_ISREG(info.st_mode)) return std::unexpected("it is not a regular file");
  if (static_cast<std::size_t>(info.st_size) > maxBytes)
    return std::unexpected("it is too big (more than " + sizeWords(maxBytes) + ")");
  // A regular file ignores O_NONBLOCK; it may still grow while read, so the cap holds here too.
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (got == 0) break;
    // Checked before appending, so the text never exceeds the cap; exactly maxBytes still passes.
    if (text.size() + static_cast<std::size_t>(got) > maxBytes)
      return std::unexpected("it is too big (more than " + sizeWords(maxBytes) + ")");
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace wirelet::base
