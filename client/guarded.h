// A value behind an ordinary blocking lock with a "broken" flag: the flag is
// set when a holder leaves by an exception while holding the lock and is never
// cleared. Later holders still get the lock and decide what the flag means.
#pragma once

#include <exception>
#include <mutex>

namespace norva::client {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& owner)
        : owner_(owner), hold_(owner.mutex_), unwinding_at_start_(std::uncaught_exceptions()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > unwinding_at_start_) owner_.broken_ = true;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool broken() const { return owner_.broken_; }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> hold_;
    int unwinding_at_start_;
  };

  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace norva::client
