// Helpers for driving coroutines from a test's main thread.
#pragma once

#include <asio/awaitable.hpp>
#include <future>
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

}  // namespace trellis::testing
