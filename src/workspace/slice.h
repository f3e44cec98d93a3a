#pragma once

// The workspace's state is cut into slices, each owned by the one piece of code that writes it.
// A slice announces its own changes to a hub; the page's view model asks a slice for its part
// only when that slice's revision moved.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wirelet::workspace {

// Where slices announce their edits. Edits nest: when the outermost is over, the settle hook runs
// (it may edit more), then every observer hears once, in the order they came. An observer may
// come or go while the others hear (a page's connection closing): one removed then is not called.
class ChangeHub {
 public:
  using ObserverId = std::uint64_t;

  class Scope {
   public:
    explicit Scope(ChangeHub& hub) : hub_(hub) { ++hub_.depth_; }
    ~Scope() {
      if (hub_.depth_ > 1) {
        --hub_.depth_;
        return;
      }
      // Still open while the hook runs, so what it edits is announced with the rest.
      if (hub_.settle_) hub_.settle_();
      --hub_.depth_;
      hub_.notify();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ChangeHub& hub_;
  };

  // Adds an observer, heard after every outermost change until removed.
  ObserverId addObserver(std::function<void()> observer) {
    observers_.emplace_back(++lastId_, std::make_shared<std::function<void()>>(std::move(observer)));
    return lastId_;
  }
  void removeObserver(ObserverId id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
  }
  void setSettle(std::function<void()> settle) { settle_ = std::move(settle); }

 private:
  void notify() {
    // Those present when the change ended, each called only while still present.
    const auto heard = observers_;
    for (const auto& [id, observer] : heard) {
      const bool present = std::any_of(observers_.begin(), observers_.end(),
                                       [id = id](const auto& entry) { return entry.first == id; });
      if (present) (*observer)();
    }
  }
  int depth_ = 0;
  ObserverId lastId_ = 0;
  std::vector<std::pair<ObserverId, std::shared_ptr<std::function<void()>>>> observers_;
  std::function<void()> settle_;
};

// One slice of state. Anyone may read it; its owner keeps the slice itself private and edits it
// through `edit`, which grows the revision and is announced through the hub.
template <typename State>
class Slice {
 public:
  explicit Slice(ChangeHub& hub, State initial = {}) : hub_(hub), state_(std::move(initial)) {}
  Slice(const Slice&) = delete;
  Slice& operator=(const Slice&) = delete;

  const State& operator*() const { return state_; }
  const State* operator->() const { return &state_; }
  std::uint64_t revision() const { return revision_; }
  ChangeHub& hub() const { return hub_; }

  template <typename Edit>
  decltype(auto) edit(Edit&& change) {
    ChangeHub::Scope scope(hub_);
    ++revision_;
    return std::forward<Edit>(change)(state_);
  }

 private:
  ChangeHub& hub_;
  State state_;
  std::uint64_t revision_ = 1;
};

}  // namespace wirelet::workspace
