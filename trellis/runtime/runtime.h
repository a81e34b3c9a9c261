// The async runtime: worker threads for detached tasks and a blocking pool for
// jobs that hold a thread for a long time (process probes, socket waits, file
// writes). Tasks are C++20 coroutines on asio executors.
//
// g++ 12 destroys twice a temporary that is brace-initialised (a lambda with
// captures, an aggregate) inside a co_await expression. Name such a value
// first:  auto job = [path] { ... };  co_await rt.spawn_blocking(std::move(job));
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Quotes a text as a double-quoted string with backslash escapes (\" \\ \n \r
// \t \0, other control characters as \u{xx} in lower-case hex). Bytes that are
// not valid UTF-8 become U+FFFD, so the result is always valid UTF-8.
std::string debug_quote(std::string_view text);

// Keeps the execution context behind `executor` alive while the returned
// handle lives, when that context belongs to a Runtime (empty otherwise).
// Whoever stores a completion handler outside the context (a channel waiting
// for a producer thread) holds one, so that dropping the handler after the
// Runtime is gone never touches a destroyed context.
std::shared_ptr<void> keep_context_alive(const asio::any_io_executor& executor);

class Runtime {
 public:
  using Job = std::move_only_function<void()>;

  // workers: threads for tasks (0 = number of cores, at least 2);
  // blocking_threads: upper bound of the blocking pool (at least 1). Threads
  // of the blocking pool are started on demand.
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 64);
  // Stops both pools: jobs not yet started complete as Cancelled (their
  // awaiting tasks still see that result), the workers stop, then it waits
  // for jobs already running. Tasks still suspended are destroyed once
  // nothing else holds the context (see keep_context_alive).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor();

  // Starts a detached task on the workers. An exception escaping the task ends
  // that task only (one line on standard error); nothing waits for it.
  void spawn(asio::awaitable<void> task);

  // Runs f on the blocking pool; the awaiting task holds no worker meanwhile
  // and resumes on its own executor. Each job gets a number (from 1, in order
  // of submission, shared with post_blocking). A job that throws gives
  // JoinError PanickedWithMessage (std::exception's what()) or Panicked (any
  // other exception); a job dropped because the runtime shut down before it
  // started gives Cancelled.
  template <class F>
  auto spawn_blocking(F&& f)
      -> asio::awaitable<std::expected<std::invoke_result_t<std::decay_t<F>&>, JoinError>>;

  // Runs f on the blocking pool without awaiting it (fire and forget); an
  // exception escaping f is written to standard error as one line.
  void post_blocking(Job f);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // Type-erased core of spawn_blocking; `run` stores the result itself.
  asio::awaitable<std::expected<void, JoinError>> run_blocking(Job run);
  template <class R>
  static asio::awaitable<std::expected<R, JoinError>> collect_blocking(
      asio::awaitable<std::expected<void, JoinError>> job, std::shared_ptr<std::optional<R>> slot);
};

template <class F>
auto Runtime::spawn_blocking(F&& f)
    -> asio::awaitable<std::expected<std::invoke_result_t<std::decay_t<F>&>, JoinError>> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  if constexpr (std::is_void_v<R>) {
    return run_blocking(Job(std::forward<F>(f)));
  } else {
    // A plain function around the coroutine: g++ 12 mishandles coroutine
    // locals declared inside an `if constexpr` branch.
    auto slot = std::make_shared<std::optional<R>>();
    return collect_blocking(
        run_blocking(
            Job([slot, f = std::decay_t<F>(std::forward<F>(f))]() mutable { slot->emplace(f()); })),
        slot);
  }
}

template <class R>
asio::awaitable<std::expected<R, JoinError>> Runtime::collect_blocking(
    asio::awaitable<std::expected<void, JoinError>> job, std::shared_ptr<std::optional<R>> slot) {
  auto done = co_await std::move(job);
  if (!done) co_return std::unexpected(done.error());
  co_return std::move(**slot);
}

}  // namespace trellis
