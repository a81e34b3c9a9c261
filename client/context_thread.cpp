/*
 * Runs a context-building function on its own pthread, created with a kContextThreadStack-byte
 * stack, and waits for it. The Job lives on the caller's stack. The thread writes either the built
 * context or a failure message into it, and the caller reads the Job only after pthread_join
 * returns, so the join orders the two accesses. Failure to set the stack size or create the thread
 * gives CannotStart; an exception thrown by the build gives BuildFailed.
 */
#include "client/context_thread.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <system_error>

#include "os/error_text.h"

namespace norva::client {

namespace {

struct Job {
  std::function<trellis::AppContext()> build;
  std::optional<trellis::AppContext> result;
  std::string failure;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // The name "gen-app-context" is 15 characters, within the 16-byte limit (including the
  // terminator) that Linux puts on thread names. The call's result is ignored.
  pthread_setname_np(pthread_self(), "gen-app-context");
  // No exception may leave a pthread start function. It is caught here and kept only as text in
  // the Job.
  try {
    job->result.emplace(job->build());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::expected<trellis::AppContext, ContextThreadError> build_context_on_thread(
    std::function<trellis::AppContext()> build) {
  Job job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // If setting the stack size fails, no thread is created and the error is reported as
  // CannotStart.
  int err = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, context_thread_main, &job);
  // The attributes are destroyed on both paths. Once pthread_create has returned, the thread no
  // longer needs them.
  pthread_attr_destroy(&attr);
  if (err != 0) {
    return std::unexpected(
        ContextThreadError{ContextThreadError::Kind::CannotStart,
                           os::os_error_text(std::error_code(err, std::generic_category()))});
  }
  // The thread writes into this frame's Job, so this function must not return or read the Job
  // until the thread has ended.
  pthread_join(thread, nullptr);
  // An empty result means the build threw, and failure holds its message.
  if (!job.result) {
    return std::unexpected(
        ContextThreadError{ContextThreadError::Kind::BuildFailed, std::move(job.failure)});
  }
  return std::move(*job.result);
}

}  // namespace norva::client
