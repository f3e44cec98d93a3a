/*
 * Passes writes to the inner store and keeps in `waiting_` those that throw, one entry per key
 * with the newest value. Reads look there first, and `flush` tries the entries again.
 */
#include "ports/kept_storage.h"

#include <exception>

namespace wirelet::ports {

std::optional<std::string> KeptStorage::getItem(const std::string& key) {
  // A waiting removal returns none here, hiding the old value the inner store still has.
  if (const auto found = waiting_.find(key); found != waiting_.end()) return found->second;
  return inner_->getItem(key);
}

bool KeptStorage::put(const std::string& key, const std::optional<std::string>& value) {
  try {
    if (value)
      inner_->setItem(key, *value);
    else
      inner_->removeItem(key);
    return true;
  } catch (const std::exception& error) {
    fault_ = error.what();
    return false;
  }
}

void KeptStorage::setItem(const std::string& key, const std::string& value) {
  // A newer value replaces a waiting one, written or not.
  if (put(key, value))
    waiting_.erase(key);
  else
    waiting_[key] = value;
  // One successful write does not clear the fault while other keys still wait.
  if (waiting_.empty()) fault_.clear();
}

void KeptStorage::removeItem(const std::string& key) {
  if (put(key, std::nullopt))
    waiting_.erase(key);
  else
    waiting_[key] = std::nullopt;
  if (waiting_.empty()) fault_.clear();
}

void KeptStorage::updateItem(const std::string& key,
                             const std::function<std::string(std::optional<std::string>)>& change) {
  // While this key waits to be written, its value here is the newest: change that one.
  if (waiting_.contains(key)) return setItem(key, change(getItem(key)));
  try {
    inner_->updateItem(key, change);
  } catch (const std::exception& error) {
    fault_ = error.what();
    // `change` may run a second time here, for instance when the inner store failed at its commit,
    // so it should depend only on its argument.
    waiting_[key] = change(inner_->getItem(key));
    return;
  }
  if (waiting_.empty()) fault_.clear();
}

bool KeptStorage::flush() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // Stops at the first failure: with a, b and c waiting and b failing, a is written and b and c
    // stay.
    if (!put(it->first, it->second)) return false;
    it = waiting_.erase(it);
  }
  fault_.clear();
  return true;
}

}  // namespace wirelet::ports
