/*
 * Runs tasks on one shared io_context driven by worker threads, plus a blocking pool for long
 * jobs. A work guard keeps those workers from returning while nothing is queued. A ContextAnchor
 * service registered on that context lets keep_context_alive turn any executor back into a shared
 * owner of its context. spawn co_spawns detached tasks and reports escaped exceptions.
 * run_blocking hands a job to the pool and posts the result back to the awaiting task's executor,
 * while post_blocking only logs failures. The destructor closes the pool, releases the guard,
 * queues a stop, joins the workers and then waits for running jobs.
 */
#include "trellis/runtime/runtime.h"

#include <fmt/core.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "trellis/runtime/blocking_pool.h"

namespace trellis {
namespace {

// Lets keep_context_alive find the owner of a Runtime's context from an
// executor alone.
class ContextAnchor : public asio::execution_context::service {
 public:
  // Key asio uses to find this service on a context; being inline static, there is one per
  // program.
  static inline asio::execution_context::id id;
  explicit ContextAnchor(asio::execution_context& context) : service(context) {}
  // Weak because the anchor is owned by the very context it points to; set once by the Runtime
  // constructor.
  std::weak_ptr<asio::io_context> owner;

 private:
  void shutdown() override {}
};

// Prints one stderr line: the quoted what() of a std::exception, or a fixed text for any other
// thrown value. It is flushed at once so the line survives an early exit.
void report_escaped(const char* what, std::exception_ptr error) {
  std::string text = "an exception that is not a std::exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = debug_quote(e.what());
  } catch (...) {
  }
  fmt::print(stderr, "trellis: {} ended by an exception: {}\n", what, text);
  std::fflush(stderr);
}

// 0 asks for the core count with a floor of two; hardware_concurrency may answer 0, which then
// gives 2.
unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

std::string JoinError::text() const {
  switch (kind) {
    case Kind::Cancelled:
      return fmt::format("task {} was cancelled", id);
    case Kind::PanickedWithMessage:
      return fmt::format("task {} panicked with message {}", id, debug_quote(message));
    case Kind::Panicked:
      return fmt::format("task {} panicked", id);
  }
  // Fallback for a kind value outside the three enumerators.
  return fmt::format("task {} panicked", id);
}

std::shared_ptr<void> keep_context_alive(const asio::any_io_executor& executor) {
  if (!executor) return nullptr;
  auto& context = asio::query(executor, asio::execution::context);
  // Checked first because use_service would otherwise create an owner-less anchor on a context
  // that no Runtime owns.
  if (!asio::has_service<ContextAnchor>(context)) return nullptr;
  return asio::use_service<ContextAnchor>(context).owner.lock();
}

struct Runtime::Impl {
  explicit Impl(unsigned blocking_threads) : pool(blocking_threads) {}
  // Shared so that workers and keep_context_alive handles can keep the context alive beyond Impl.
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(*io);
  std::vector<std::thread> workers;
  // Members are destroyed in reverse order, so the pool goes before the workers, the guard and the
  // io reference.
  detail::BlockingPool pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(blocking_threads)) {
  // Registered before any worker starts, so every executor handed out can already be traced to its
  // owner.
  asio::make_service<ContextAnchor>(*impl_->io).owner = impl_->io;
  for (unsigned i = 0; i < worker_count(workers); ++i) {
    // Each worker holds its own reference, so the context lives as long as any worker runs it.
    impl_->workers.emplace_back([io = impl_->io] { io->run(); });
  }
}

Runtime::~Runtime() {
  // Cancelled jobs post their results first; the stop is queued behind them,
  // so their tasks still learn why they got nothing.
  impl_->pool.close();
  impl_->guard.reset();
  // Releasing the guard alone would not end run() while tasks wait on outstanding work; stop()
  // ends it on every worker.
  asio::post(*impl_->io, [io = impl_->io.get()] { io->stop(); });
  for (std::thread& worker : impl_->workers) {
    // A thread cannot join itself; when the Runtime is destroyed from one of its own workers, that
    // worker is detached instead.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  // Running jobs may use what suspended tasks own: wait for them before the
  // context (and with it those tasks) can go.
  impl_->pool.join();
}

asio::any_io_executor Runtime::executor() { return impl_->io->get_executor(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(impl_->io->get_executor(), std::move(task), [](std::exception_ptr error) {
    if (error) report_escaped("task", error);
  });
}

void Runtime::post_blocking(Job f) {
  impl_->pool.submit(std::move(f), [](detail::JobResult result) {
    // Cancelled results are expected at shutdown and stay silent.
    if (!result && result.error().kind != JoinError::Kind::Cancelled) {
      fmt::print(stderr, "trellis: blocking job failed: {}\n", result.error().text());
      std::fflush(stderr);
    }
  });
}

asio::awaitable<std::expected<void, JoinError>> Runtime::run_blocking(Job run) {
  auto executor = co_await asio::this_coro::executor;
  // run is taken by reference because async_initiate calls initiate at once, while the coroutine
  // frame still holds run.
  auto initiate = [this, &run, executor](auto handler) {
    impl_->pool.submit(std::move(run), [handler = std::move(handler),
                                        keep = keep_context_alive(executor),
                                        executor](detail::JobResult result) mutable {
      // The pool calls back on its own thread; posting resumes the task on its own executor.
      asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  // The signature void(expected) makes the co_await yield the job's expected directly.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(std::expected<void, JoinError>)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace trellis
