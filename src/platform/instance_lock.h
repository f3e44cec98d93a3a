#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace wirelet::platform {

// Held by the one window that works on a data folder; let go when the process ends (or execs a
// newer version of itself). Two windows on one folder would overwrite each other's saves.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Takes the lock of `folder` (made when missing, private to this user). An error when another
  // process holds it: `held` tells that case from a folder that cannot be used.
  struct Refusal {
    bool held = false;
    std::string message;
  };
  static std::expected<InstanceLock, Refusal> take(const std::filesystem::path& folder);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace wirelet::platform
