#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace wirelet::testing {

// A pseudo-terminal pair standing in for a board: the monitor opens the device side, the test
// is the board on the controller side. Closing the controller side is unplugging the board.
struct FakeBoard {
  FakeBoard() {
    char path[256] = {};
    EXPECT_EQ(::openpty(&board, &device, path, nullptr, nullptr), 0);
    name = path;
  }
  ~FakeBoard() {
    unplug();
    ::close(device);
  }
  FakeBoard(const FakeBoard&) = delete;
  FakeBoard& operator=(const FakeBoard&) = delete;

  void print(const std::string& text) const {
    EXPECT_EQ(::write(board, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the monitor sent, as far as it has arrived; waits at most a moment for the first byte.
  std::string received() const {
    pollfd ready{board, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return "";
    char buffer[256];
    const ssize_t n = ::read(board, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }
  void unplug() {
    if (board >= 0) ::close(board);
    board = -1;
  }
  // How many descriptors of this process have the device side open (the test's own included).
  int openedHere() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == name) ++count;
    }
    return count;
  }

  int board = -1, device = -1;
  std::string name;
};

}  // namespace wirelet::testing
