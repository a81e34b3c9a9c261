// Threads that run blocking jobs for the runtime. Internal to the runtime.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "trellis/runtime/runtime.h"

namespace trellis::detail {

using JobResult = std::expected<void, JoinError>;
using JobDone = std::move_only_function<void(JobResult)>;

// A queue of jobs served by up to `max_threads` threads, started when a job
// finds no idle thread. `done` is called exactly once per job, on the thread
// that ran it (or on the closing thread for a cancelled job), never under the
// pool's lock.
class BlockingPool {
 public:
  explicit BlockingPool(unsigned max_threads);
  ~BlockingPool();  // close(), then join()

  // Queues a job and answers its number; after close() the job is cancelled
  // at once.
  std::uint64_t submit(Runtime::Job run, JobDone done);

  // Cancels every queued job; running jobs finish. Later submits are cancelled.
  void close();
  // Waits for the threads; a thread of the pool itself is detached instead.
  void join();

 private:
  struct Entry {
    std::uint64_t id;
    Runtime::Job run;
    JobDone done;
  };
  void serve();
  static JobResult run_entry(Entry& entry);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::vector<std::thread> threads_;
  unsigned max_threads_;
  unsigned idle_ = 0;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace trellis::detail
