/*
 * Turns a downloaded update package into a running new version. A package that starts with the
 * gzip magic is unpacked in memory by gunzip and searched by fromTar, and any other package passes
 * through unchanged. The resulting bytes go to replaceExecutable, and restartInto then swaps the
 * process image. Failures travel back as readable text, with errno's reason added where a system
 * call failed.
 */
#include "host/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace wirelet::host {

namespace {

// No update is anywhere near this big; a package that unpacks to more is refused.
constexpr std::size_t kLargestUnpacked = 512u << 20;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Inflates in steps of 1 MiB, growing the output before each call and trimming what zlib left
// unused. Input that ends early makes inflate return something other than Z_OK, which ends the
// loop, and only Z_STREAM_END counts as success.
std::expected<std::string, std::string> gunzip(std::string_view packed) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and check the gzip trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(std::string("cannot unpack the update"));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    if (out.size() >= kLargestUnpacked) {
      inflateEnd(&stream);
      return std::unexpected(std::string("the update package unpacks to more than 512 MB"));
    }
    const std::size_t at = out.size();
    out.resize(at + (1u << 20));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    stream.avail_out = 1u << 20;
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::unexpected(std::string("the update package is not valid gzip data"));
  return out;
}

// Reads a tar number field. Leading spaces and NULs are skipped, and one after a nonzero value
// ends it, so "00000001750" followed by NUL gives 1000. Any other character gives UINT64_MAX,
// which the caller treats as damage.
std::uint64_t octal(std::string_view field) {
  std::uint64_t value = 0;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (value != 0) break;
      continue;
    }
    if (c < '0' || c > '7') return UINT64_MAX;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::string_view cString(std::string_view field) { return field.substr(0, field.find('\0')); }

std::expected<std::string, std::string> fromTar(std::string_view tar) {
  std::string longName;
  for (std::size_t at = 0; at + 512 <= tar.size();) {
    const std::string_view header = tar.substr(at, 512);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    const std::uint64_t size = octal(header.substr(124, 12));
    const std::size_t data = at + 512;
    // The loop condition guarantees data <= tar.size(), so the subtraction cannot wrap.
    if (size == UINT64_MAX || size > tar.size() - data)
      return std::unexpected(std::string("the update archive is damaged"));
    const char type = header[156];
    std::string name;
    if (!longName.empty()) {
      name = std::move(longName);
      longName.clear();
    } else {
      const std::string_view prefix = cString(header.substr(345, 155));
      name = (prefix.empty() ? std::string() : std::string(prefix) + "/") +
             std::string(cString(header.substr(0, 100)));
    }
    // An 'L' entry carries the name of the entry after it as its data, for names too long for the
    // header's 100 bytes. It is kept for the next round, where it takes the place of the header's
    // own name.
    if (type == 'L') {
      longName = std::string(cString(tar.substr(data, size)));
    } else if ((type == '0' || type == '\0') &&
               std::filesystem::path(name).filename() == "wirelet") {
      return std::string(tar.substr(data, size));
    }
    // Entry data is padded to whole 512-byte blocks: a size of 1000 advances by 1024.
    at = data + (size + 511) / 512 * 512;
  }
  return std::unexpected(std::string("the update archive holds no file named wirelet"));
}

}  // namespace

std::expected<std::string, std::string> executableFromPackage(std::string_view package) {
  if (package.empty()) return std::unexpected(std::string("the update package is empty"));
  if (package.size() < 2 || static_cast<unsigned char>(package[0]) != 0x1f ||
      static_cast<unsigned char>(package[1]) != 0x8b)
    return std::string(package);
  auto tar = gunzip(package);
  if (!tar) return std::unexpected(tar.error());
  return fromTar(*tar);
}

std::expected<void, std::string> replaceExecutable(const std::filesystem::path& target,
                                                   std::string_view content) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // mkstemp overwrites the X's in this string, so afterwards it holds the real name.
  std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(systemError("cannot write beside " + target.string()));
  const auto fail = [&](const std::string& what) {
    // The message is built first, since close and unlink may change errno.
    const std::string message = systemError(what);
    close(fd);
    unlink(temporary.c_str());
    return std::unexpected(message);
  };
  for (std::size_t written = 0; written < content.size();) {
    // write may accept fewer bytes than asked, so the loop continues from where it stopped.
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write the new version");
    }
    written += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that a crash cannot leave the target's name on a file whose data
  // never reached the disk.
  if (fsync(fd) != 0) return fail("cannot save the new version");
  // mkstemp creates the file readable and writable by its owner only.
  if (fchmod(fd, 0755) != 0) return fail("cannot make the new version executable");
  // The fail helper is not used from here on because it would close the descriptor a second time.
  if (close(fd) != 0) {
    const std::string message = systemError("cannot save the new version");
    unlink(temporary.c_str());
    return std::unexpected(message);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string message = systemError("cannot put the new version in place");
    unlink(temporary.c_str());
    return std::unexpected(message);
  }
  // The rename itself must survive a power cut too.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

// Gives an empty path when the link cannot be read. Linux appends " (deleted)" to the link once
// the running file has been renamed over, so take the path before calling replaceExecutable.
std::filesystem::path runningExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::string restartInto(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call; execv needs the list to end in a null
  // pointer.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return systemError("cannot start " + program.string());
}

bool installedBySystem(const std::filesystem::path& executable,
                       const std::filesystem::path& dpkgInfo) {
  std::error_code error;
  // The list may name the file by another route, such as through a linked folder, so both the
  // given and the resolved path are compared.
  const std::filesystem::path real = std::filesystem::weakly_canonical(executable, error);
  for (const char* list : {"wirelet.list", "wirelet:amd64.list", "wirelet:arm64.list"}) {
    // A list that does not exist yields no lines and is passed over.
    std::ifstream files(dpkgInfo / list);
    for (std::string line; std::getline(files, line);)
      if (line == executable.string() || (!error && line == real.string())) return true;
  }
  // Replacing the file means writing a new one beside it and renaming it over the old one.
  const std::filesystem::path folder = executable.parent_path();
  return ::access(folder.c_str(), W_OK) != 0 || ::access(executable.c_str(), W_OK) != 0;
}

}  // namespace wirelet::host
