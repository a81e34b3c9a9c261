/*
 * Checks Runtime through its public calls: detached tasks, values from blocking jobs, freeing the
 * worker while awaiting, job numbering, cancellation at shutdown and exception reporting.
 * Coroutine lambdas take their state as parameters, which live in the coroutine frame, rather than
 * as captures of a temporary lambda. block_on and Latch from test_support drive the tasks from the
 * test thread.
 */
#include "trellis/runtime/runtime.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "trellis/runtime/tests/test_support.h"

namespace trellis {
namespace {

using namespace std::chrono_literals;
using testing::block_on;

TEST(Runtime, DetachedTasksAllRun) {
  std::atomic<int> sum = 0;
  testing::Latch done(50);
  Runtime runtime(2);  // goes first, so no task outlives what it uses
  for (int i = 1; i <= 50; ++i) {
    // Captureless: the lambda object is a temporary that is gone before the task runs, so i, sum
    // and done come in as parameters.
    runtime.spawn([](int i, std::atomic<int>& sum, testing::Latch& done) -> asio::awaitable<void> {
      sum += i;
      done.count_down();
      co_return;
    }(i, sum, done));
  }
  done.wait();
  // 1 + 2 + … + 50 = 1275.
  EXPECT_EQ(sum.load(), 50 * 51 / 2);
}

TEST(Runtime, BlockingJobGivesItsValueOnAnotherThread) {
  Runtime runtime(2);
  auto result = block_on(runtime, [](Runtime& runtime) -> asio::awaitable<bool> {
    auto task_thread = std::this_thread::get_id();
    auto value = co_await runtime.spawn_blocking([] { return std::this_thread::get_id(); });
    // False when the job fails or when it ran on the task's own thread.
    co_return value.has_value() && *value != task_thread;
  }(runtime));
  EXPECT_TRUE(result);
}

// With one worker, a task that held its worker while waiting for the job
// would starve the task that releases the job.
TEST(Runtime, AwaitingAJobFreesTheWorker) {
  std::promise<void> release;
  // Shared so the job lambda can copy it and still wait on it.
  auto released = release.get_future().share();
  std::promise<std::expected<bool, JoinError>> outcome;
  auto waiting = outcome.get_future();
  Runtime runtime(1);
  runtime.spawn([](Runtime& runtime, std::shared_future<void> released,
                   std::promise<std::expected<bool, JoinError>>& outcome) -> asio::awaitable<void> {
    // Bounded wait, so a runtime that starves the releasing task gives false instead of hanging
    // the test.
    auto job = [released] { return released.wait_for(30s) == std::future_status::ready; };
    outcome.set_value(co_await runtime.spawn_blocking(std::move(job)));
  }(runtime, released, outcome));
  runtime.spawn([](std::promise<void>& release) -> asio::awaitable<void> {
    release.set_value();
    co_return;
  }(release));
  auto result = waiting.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

TEST(Runtime, VoidJobCompletes) {
  std::atomic<bool> ran = false;
  Runtime runtime(2);
  auto result =
      block_on(runtime,
               [](Runtime& runtime,
                  std::atomic<bool>& ran) -> asio::awaitable<std::expected<void, JoinError>> {
                 // A void job gives std::expected<void, JoinError>.
                 co_return co_await runtime.spawn_blocking([&ran] { ran = true; });
               }(runtime, ran));
  EXPECT_TRUE(result.has_value());
  EXPECT_TRUE(ran);
}

// Uses a fresh runtime, so the job is always number 1; returns "completed" or the JoinError text.
std::string first_job_failure(void (*job)()) {
  Runtime runtime(2);
  auto result = block_on(
      runtime,
      [](Runtime& runtime, void (*job)()) -> asio::awaitable<std::expected<int, JoinError>> {
        // Returns a value so spawn_blocking takes the non-void path through collect_blocking.
        co_return co_await runtime.spawn_blocking([job] {
          job();
          return 1;
        });
      }(runtime, job));
  return result ? "completed" : result.error().text();
}

TEST(Runtime, JobThatThrowsGivesPanicText) {
  struct Case {
    const char* name;
    void (*job)();
    std::string text;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("boom \"x\"\n"); },
       R"(task 1 panicked with message "boom \"x\"\n")"},
      {"int", [] { throw 42; }, "task 1 panicked"},
      {"nothing", [] {}, "completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_job_failure(c.job), c.text);
  }
}

TEST(Runtime, JobNumbersFollowSubmissionOrder) {
  Runtime runtime(2);
  // post_blocking and spawn_blocking share the counter, so the first awaited job is number 2.
  runtime.post_blocking([] {});  // job 1
  auto texts = block_on(runtime, [](Runtime& runtime) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
      // Throwing an int gives the message-less Panicked text, which still shows the job number.
      auto result = co_await runtime.spawn_blocking([] { throw 0; });
      texts.push_back(result ? "completed" : result.error().text());
    }
    co_return texts;
  }(runtime));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"task 2 panicked", "task 3 panicked", "task 4 panicked"}));
}

// The awaiting task lives on another runtime so that it can still report
// what the shut-down one gave it.
TEST(Runtime, QueuedJobIsCancelledAtShutdown) {
  std::promise<std::string> outcome;
  auto text = outcome.get_future();
  Runtime awaiting(2);
  // One blocking thread: once job 1 holds it, job 2 can only queue.
  auto shutting = std::make_unique<Runtime>(1, 1);
  std::promise<void> gate;
  testing::Latch occupied(1);
  shutting->post_blocking([&occupied, opened = gate.get_future()] {  // job 1 holds the only thread
    occupied.count_down();
    opened.wait();
  });
  // Waits until job 1 really holds the thread before job 2 is submitted.
  occupied.wait();
  awaiting.spawn(
      [](Runtime& shutting, std::promise<std::string>& outcome) -> asio::awaitable<void> {
        auto result = co_await shutting.spawn_blocking([] { return 1; });  // job 2, queued
        outcome.set_value(result ? "completed" : result.error().text());
      }(*shutting, outcome));
  // Destroyed on another thread because the destructor waits for job 1, and job 1 waits for the
  // gate opened only after the outcome is read.
  std::thread destroyer([&shutting] { shutting.reset(); });
  EXPECT_EQ(text.get(), "task 2 was cancelled");
  // Lets job 1 finish, so the destructor's final wait for running jobs returns.
  gate.set_value();
  destroyer.join();
}

// One worker and one blocking thread: the lines on standard error are all
// written before the last job runs.
TEST(Runtime, ExceptionEndsOnlyItsTask) {
  Runtime runtime(1, 1);
  ::testing::internal::CaptureStderr();
  // Escapes as a std::exception, so the stderr line holds the quoted what().
  runtime.spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("task broke");
    co_return;
  }());
  runtime.spawn([](Runtime& runtime) -> asio::awaitable<void> {
    co_await runtime.spawn_blocking([] {});
    // A non-std exception after a completed job; it ends only this task.
    throw 7;
  }(runtime));
  // Its failure is logged through post_blocking with the message text.
  runtime.post_blocking([] { throw std::logic_error("job broke"); });
  int after = block_on(runtime, [](Runtime& runtime) -> asio::awaitable<int> {
    asio::steady_timer timer(runtime.executor(), 20ms);
    co_await timer.async_wait(asio::use_awaitable);
    // Queued on the single blocking thread behind the throwing job.
    auto value = co_await runtime.spawn_blocking([] { return 5; });
    co_return value.value_or(0);
  }(runtime));
  std::string errors = ::testing::internal::GetCapturedStderr();
  // The runtime still serves a job after all three exceptions.
  EXPECT_EQ(after, 5);
  EXPECT_NE(errors.find("\"task broke\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("job broke"), std::string::npos) << errors;
}

}  // namespace
}  // namespace trellis
