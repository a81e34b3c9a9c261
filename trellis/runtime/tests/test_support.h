// Helpers for driving coroutines from a test's main thread.
#pragma once

#include <asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <utility>

#include "trellis/runtime/runtime.h"

namespace trellis::testing {

// Runs `work` as a detached task on `runtime` and waits for its value.
template <class T>
T block_on(Runtime& runtime, asio::awaitable<T> work) {
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  runtime.spawn([](asio::awaitable<T> work, std::promise<T> promise) -> asio::awaitable<void> {
    promise.set_value(co_await std::move(work));
  }(std::move(work), std::move(promise)));
  return future.get();
}

// A count-down latch on a mutex and a condition variable. std::latch rests on
// std::atomic::wait, which the Windows build's standard library implements
// with a check-then-sleep that can miss the last count_down and wait forever.
class Latch {
 public:
  explicit Latch(std::size_t count) : count_(count) {}
  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::size_t count_;
};

}  // namespace trellis::testing
