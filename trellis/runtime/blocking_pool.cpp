/*
 * Runs submitted jobs on a pool of threads that grows only as needed. submit() queues an entry and
 * then either starts a new thread or wakes an idle one. Each thread loops in serve(): it takes the
 * front entry, runs it outside the lock through run_entry(), which turns exceptions into a
 * JoinError, and then calls done. close() marks the pool closed and cancels whatever is still
 * queued, and join() collects the threads.
 */
#include "trellis/runtime/blocking_pool.h"

#include <algorithm>
#include <exception>

namespace trellis::detail {

// A max of 0 is raised to 1, so a pool always has room for at least one thread.
BlockingPool::BlockingPool(unsigned max_threads) : max_threads_(std::max(1u, max_threads)) {}

BlockingPool::~BlockingPool() {
  close();
  join();
}

std::uint64_t BlockingPool::submit(Runtime::Job run, JobDone done) {
  std::unique_lock lock(mutex_);
  std::uint64_t id = next_id_++;
  if (closed_) {
    // done runs after unlocking, so a callback that submits again does not deadlock. A cancelled
    // job still uses up an id.
    lock.unlock();
    done(std::unexpected(JoinError{JoinError::Kind::Cancelled, id, {}}));
    return id;
  }
  queue_.push_back(Entry{id, std::move(run), std::move(done)});
  // Only idle threads are counted, not free slots. With a max of 2 and one busy thread, idle_ is 0
  // and a second thread starts. A third job while both are busy just waits in the queue.
  if (idle_ == 0 && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { serve(); });
  } else {
    wake_.notify_one();
  }
  return id;
}

void BlockingPool::close() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (Entry& entry : dropped) {
    entry.done(std::unexpected(JoinError{JoinError::Kind::Cancelled, entry.id, {}}));
  }
}

void BlockingPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    // join() can run on a pool thread, for example when a job's done destroys the pool. Joining
    // that thread would mean joining itself, which throws, so it is detached instead.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void BlockingPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    --idle_;
    // close() empties the queue, so a closed pool leaves the queue empty here and the thread ends.
    if (queue_.empty()) return;  // closed and nothing left
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    JobResult result = run_entry(entry);
    entry.run = nullptr;  // the job's captures go before the waiter resumes
    entry.done(std::move(result));
    entry.done = nullptr;
    lock.lock();
  }
}

JobResult BlockingPool::run_entry(Entry& entry) {
  try {
    entry.run();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(JoinError{JoinError::Kind::PanickedWithMessage, entry.id, e.what()});
  } catch (...) {
    return std::unexpected(JoinError{JoinError::Kind::Panicked, entry.id, {}});
  }
}

}  // namespace trellis::detail
