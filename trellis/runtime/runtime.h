// The async runtime: worker threads for detached tasks and a blocking pool for
// jobs that hold a thread for a long time (process probes, socket waits, file
// writes). Tasks are C++20 coroutines on asio executors.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace trellis {

// Why a blocking job gave no value. text() gives the runtime's own wording:
// "task {} was cancelled", "task {} panicked with message {}" (the message as
// a double-quoted string with backslash escapes) or "task {} panicked".
struct JoinError {
  enum class Kind { Cancelled, PanickedWithMessage, Panicked };
  Kind kind;
  std::uint64_t id;
  std::string message;  // only for PanickedWithMessage
  std::string text() const;
};

// Quotes a text as a double-quoted string with backslash escapes (\" \\ \n \r \t,
// other control characters as \u{XX}).
std::string debug_quote(std::string_view text);

class Runtime {
 public:
  // workers: threads for tasks (0 = number of cores, at least 2);
  // blocking_threads: upper bound of the blocking pool.
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 64);
  ~Runtime();  // stops both pools; jobs not yet started complete as cancelled
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();

  // Starts a detached task on the workers. An exception escaping the task ends
  // that task only (it is written to standard error); nothing waits for it.
  void spawn(asio::awaitable<void> task);

  // Runs f on the blocking pool; the awaiting task holds no worker meanwhile.
  // Each job gets a number (from 1, in order of submission). A job that
  // throws gives JoinError Panicked(WithMessage) for std::exception's what();
  // a job dropped because the runtime shut down gives Cancelled.
  template <class F>
  auto spawn_blocking(F f) -> asio::awaitable<
      std::expected<std::invoke_result_t<F>, JoinError>>;

  // Runs f on the blocking pool without awaiting it (fire and forget).
  void post_blocking(std::function<void()> f);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // type-erased core of spawn_blocking; `run` stores the result itself.
  asio::awaitable<std::expected<void, JoinError>> run_blocking(std::function<void()> run);
};

template <class F>
auto Runtime::spawn_blocking(F f)
    -> asio::awaitable<std::expected<std::invoke_result_t<F>, JoinError>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    co_return co_await run_blocking(std::function<void()>(std::move(f)));
  } else {
    auto slot = std::make_shared<std::optional<R>>();
    auto done = co_await run_blocking([slot, f = std::move(f)]() mutable { slot->emplace(f()); });
    if (!done) co_return std::unexpected(done.error());
    co_return std::move(**slot);
  }
}

}  // namespace trellis
