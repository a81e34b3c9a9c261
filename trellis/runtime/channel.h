// A hand-over of items from a producer thread to one consuming task, holding
// at most one item that the consumer has not taken: a producer waits until
// there is room, so a slow consumer slows the producer and nothing is lost.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace trellis {

template <class T>
class Channel;

// Producer side; copyable. send() blocks the calling (non-task) thread while
// the slot is full. Returns false when the receiver is gone.
// The channel closes when the last Sender is destroyed or close() is called.
template <class T>
class Sender {
 public:
  bool send(T item);
  void close();
};

// Consumer side; move-only. recv() answers the next item, or nothing once the
// channel is closed and drained. recv_blocking() is the same for plain threads.
template <class T>
class Receiver {
 public:
  asio::awaitable<std::optional<T>> recv();
  std::optional<T> recv_blocking();
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

}  // namespace trellis
