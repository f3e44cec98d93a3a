#pragma once

#include <memory>

namespace wirelet::base {

// A token an object hands to callbacks that may run after it is gone (a timer, a worker's answer,
// a dialog): the callback asks `get()` first and finds nullptr once the object has been
// destroyed. Lives on one thread, like the object it guards.
template <typename T>
class Liveness {
 public:
  explicit Liveness(T* self) : self_(std::make_shared<T*>(self)) {}
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  class Weak {
   public:
    T* get() const {
      const auto self = self_.lock();
      return self ? *self : nullptr;
    }

   private:
    friend class Liveness;
    explicit Weak(std::weak_ptr<T*> self) : self_(std::move(self)) {}
    std::weak_ptr<T*> self_;
  };

  Weak weak() const { return Weak(self_); }

 private:
  std::shared_ptr<T*> self_;
};

}  // namespace wirelet::base
