// Shared state of a channel (see channel.h). Internal to the runtime.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "trellis/runtime/runtime.h"

namespace trellis::detail {

// A consuming task suspended in recv(). Completing it posts the task's
// resumption to its own executor; the context behind that executor stays
// alive at least until the waiter is gone, even when its Runtime is not.
template <class T>
class Waiter {
 public:
  template <class Handler>
  Waiter(asio::any_io_executor executor, Handler handler)
      : keep_(keep_context_alive(executor)),
        resume_([executor, handler = std::move(handler)](std::optional<T> value) mutable {
          asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
            std::move(handler)(std::move(value));
          });
        }) {}

  // Call without holding the channel's lock: dropping the last hold on a
  // stopped context destroys the task, and with it perhaps the Receiver.
  void complete(std::optional<T> value) && {
    auto keep = std::move(keep_);
    auto resume = std::move(resume_);
    resume(std::move(value));
  }

 private:
  std::shared_ptr<void> keep_;  // declared first so that it goes last
  std::move_only_function<void(std::optional<T>)> resume_;
};

// What the consumer gets without waiting: an item, or nothing once closed
// and drained.
template <class T>
struct Ready {
  std::optional<T> value;
};

template <class T>
class ChannelState {
 public:
  void attach_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void detach_sender() {
    std::unique_lock lock(mutex_);
    if (--senders_ == 0) close_locked(lock);
  }

  void close() {
    std::unique_lock lock(mutex_);
    close_locked(lock);
  }

  bool send(T item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return !slot_ || closed_ || receiver_gone_; });
    if (closed_ || receiver_gone_) return false;
    if (waiter_) {
      Waiter<T> waiter = take_waiter();
      lock.unlock();
      std::move(waiter).complete(std::move(item));
      return true;
    }
    slot_ = std::move(item);
    lock.unlock();
    filled_.notify_all();
    return true;
  }

  std::optional<Ready<T>> try_take() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  void wait(Waiter<T> waiter) {
    std::unique_lock lock(mutex_);
    auto ready = take_locked();
    if (!ready) {
      waiter_.emplace(std::move(waiter));
      return;
    }
    lock.unlock();
    std::move(waiter).complete(std::move(ready->value));
  }

  std::optional<T> take_blocking() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] { return slot_ || closed_; });
    return take_locked()->value;
  }

  void detach_receiver() {
    std::optional<T> dropped;
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    dropped.swap(slot_);
    room_.notify_all();
  }

 private:
  std::optional<Ready<T>> take_locked() {
    if (slot_) {
      Ready<T> ready{std::exchange(slot_, std::nullopt)};
      room_.notify_all();
      return ready;
    }
    if (closed_) return Ready<T>{std::nullopt};
    return std::nullopt;
  }

  Waiter<T> take_waiter() {
    Waiter<T> waiter = std::move(*waiter_);
    waiter_.reset();
    return waiter;
  }

  void close_locked(std::unique_lock<std::mutex>& lock) {
    closed_ = true;
    room_.notify_all();
    filled_.notify_all();
    if (!waiter_) return;  // a waiter exists only while the slot is empty
    Waiter<T> waiter = take_waiter();
    lock.unlock();
    std::move(waiter).complete(std::nullopt);
  }

  std::mutex mutex_;
  std::condition_variable room_;    // producers wait here for an empty slot
  std::condition_variable filled_;  // a blocking consumer waits here for an item
  std::optional<T> slot_;
  std::optional<Waiter<T>> waiter_;
  std::size_t senders_ = 0;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace trellis::detail
