// A hand-over of items from producer threads to one consumer (a task or a
// thread), holding at most one item that the consumer has not taken: a
// producer waits until there is room, so a slow consumer slows the producer
// and nothing is lost or reordered.
#pragma once

#include <asio/async_result.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "trellis/runtime/channel_state.h"

namespace trellis {

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

// Producer side; copyable, any thread but a runtime worker. send() blocks
// while the slot is full and answers true once the item is handed over; it
// answers false (dropping the item) once the receiver is gone or the channel
// is closed. The channel closes when the last Sender is destroyed or close()
// is called.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (state_) state_->detach_sender();
  }

  bool send(T item) { return state_ && state_->send(std::move(item)); }
  void close() {
    if (state_) state_->close();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (state_) state_->attach_sender();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Consumer side; move-only, one consumer at a time. recv() answers the next
// item, or nothing once the channel is closed and drained; the awaiting task
// holds no worker meanwhile. recv_blocking() is the same for plain threads.
// Destroying the Receiver makes every later send() answer false.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (state_) state_->detach_receiver();
  }

  asio::awaitable<std::optional<T>> recv() {
    if (auto ready = state_->try_take()) co_return std::move(ready->value);
    auto executor = co_await asio::this_coro::executor;
    auto initiate = [state = state_, executor](auto handler) {
      state->wait(detail::Waiter<T>(executor, std::move(handler)));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
        std::move(initiate), asio::use_awaitable);
  }

  std::optional<T> recv_blocking() { return state_->take_blocking(); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new open channel: one Sender (copy it for more producers) and its Receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trellis
