#include "classroom/sign_in_limits.h"

#include <algorithm>

namespace wirelet::classroom {

namespace {

// Keys untouched for this long are forgotten when the table grows large.
constexpr auto kForgetAfter = std::chrono::hours(1);
constexpr std::size_t kPruneAt = 10'000;

}  // namespace

std::chrono::seconds SignInLimits::wait(const std::string& key, Clock::time_point now) const {
  const auto found = tries_.find(key);
  if (found == tries_.end() || found->second.failures < kFree) return std::chrono::seconds(0);
  // After the free tries, each failure doubles the wait: 1 s, 2 s, 4 s … up to five minutes.
  const int doublings = std::min(found->second.failures - kFree, 16);
  const auto needed = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), kLongest);
  const auto passed = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.last);
  return passed >= needed ? std::chrono::seconds(0) : needed - passed;
}

void SignInLimits::failed(const std::string& key, Clock::time_point now) {
  if (tries_.size() >= kPruneAt)
    std::erase_if(tries_, [&](const auto& entry) { return now - entry.second.last > kForgetAfter; });
  Tries& tries = tries_[key];
  ++tries.failures;
  tries.last = now;
}

}  // namespace wirelet::classroom
