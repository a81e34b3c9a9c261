// A blocking lock that remembers when a holder unwound by exception while it
// held it. The flag is never cleared: later holders still get the lock, see
// the flag and decide what to do with state that may be half-changed.
#pragma once

#include <exception>
#include <mutex>

namespace norva::client {

class BreakableMutex {
 public:
  // Holds the lock for its lifetime. When it is destroyed during stack
  // unwinding that started after it took the lock, the mutex becomes broken.
  class Guard {
   public:
    explicit Guard(BreakableMutex& mutex)
        : mutex_(mutex), lock_(mutex.mutex_), uncaught_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > uncaught_) mutex_.broken_ = true;
    }
    // True when an earlier holder unwound while holding the lock.
    bool broken() const { return mutex_.broken_; }

   private:
    BreakableMutex& mutex_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  // Waits for the lock; never fails.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
};

}  // namespace norva::client
