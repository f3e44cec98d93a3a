#pragma once

// The workspace's state is cut into slices, each owned by the one piece of code that writes it.
// A slice announces its own changes to a hub; the page's view model asks a slice for its part
// only when that slice's revision moved.

#include <cstdint>
#include <functional>
#include <utility>

namespace wirelet::workspace {

// Where slices announce their edits. Edits nest: when the outermost is over, the settle hook runs
// (it may edit more), then the observer hears once.
class ChangeHub {
 public:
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
      if (hub_.observer_) hub_.observer_();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ChangeHub& hub_;
  };

  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  void setSettle(std::function<void()> settle) { settle_ = std::move(settle); }

 private:
  int depth_ = 0;
  std::function<void()> observer_;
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
