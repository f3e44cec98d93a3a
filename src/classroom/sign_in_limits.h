#pragma once

// Wrong sign-ins slow further tries down: per child (class code and name) and per address, so
// guessing a four-digit PIN takes days, not minutes, while a child who mistypes once or twice
// never waits.

#include <chrono>
#include <string>
#include <unordered_map>

namespace wirelet::classroom {

class SignInLimits {
 public:
  using Clock = std::chrono::steady_clock;
  // Tries that fail without any wait.
  static constexpr int kFree = 5;
  static constexpr std::chrono::seconds kLongest{300};

  // How long `key` must wait before it may try again; zero when it may try now.
  std::chrono::seconds wait(const std::string& key, Clock::time_point now) const;
  void failed(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key) { tries_.erase(key); }

 private:
  struct Tries {
    int failures = 0;
    Clock::time_point last;
  };
  std::unordered_map<std::string, Tries> tries_;
};

}  // namespace wirelet::classroom
