#include "trellis/runtime/channel.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "trellis/runtime/runtime.h"
#include "trellis/runtime/tests/test_support.h"

namespace trellis {
namespace {

using namespace std::chrono_literals;
using testing::block_on;

asio::awaitable<std::vector<int>> drain(Receiver<int> receiver, Runtime& runtime) {
  std::vector<int> seen;
  asio::steady_timer timer(runtime.executor());
  while (auto item = co_await receiver.recv()) {
    seen.push_back(*item);
    if (seen.size() % 64 == 0) {  // fall behind now and then
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  co_return seen;
}

TEST(Channel, SlowTaskConsumerGetsEveryItemInOrder) {
  Runtime runtime(2);
  auto [sender, receiver] = make_channel<int>();
  std::thread producer([sender = std::move(sender)]() mutable {
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(sender.send(i));
  });
  auto seen = block_on(runtime, drain(std::move(receiver), runtime));
  producer.join();
  std::vector<int> expected(5000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
}

TEST(Channel, SeveralProducersToABlockingConsumer) {
  auto [sender, receiver] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([p, sender]() mutable {
      for (int i = 0; i < 1000; ++i) sender.send(p * 1000 + i);
    });
  }
  { auto last = std::move(sender); }  // only the producers' copies keep it open
  std::vector<int> last_of(3, -1);
  int count = 0;
  while (auto item = receiver.recv_blocking()) {
    int p = *item / 1000;
    EXPECT_GT(*item, last_of[p]);  // each producer's items stay in order
    last_of[p] = *item;
    ++count;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(count, 3000);
}

TEST(Channel, ProducerWaitsUntilTheHeldItemIsTaken) {
  auto [sender, receiver] = make_channel<std::string>();
  ASSERT_TRUE(sender.send("first"));
  std::atomic<bool> second_sent = false;
  std::thread producer([&] {
    sender.send("second");
    second_sent = true;
  });
  // Nothing tells of a send that should not end: give it a moment to show.
  // A loaded machine may hide the fault, never fail a sound channel.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_sent);  // the slot still holds "first"
  EXPECT_EQ(receiver.recv_blocking(), "first");
  producer.join();
  EXPECT_TRUE(second_sent);
  EXPECT_EQ(receiver.recv_blocking(), "second");
}

TEST(Channel, CloseSemantics) {
  {
    SCOPED_TRACE("close() keeps the held item, then answers nothing");
    auto [sender, receiver] = make_channel<int>();
    sender.send(1);
    sender.close();
    EXPECT_FALSE(sender.send(2));
    EXPECT_EQ(receiver.recv_blocking(), 1);
    EXPECT_EQ(receiver.recv_blocking(), std::nullopt);
    EXPECT_EQ(receiver.recv_blocking(), std::nullopt);
  }
  {
    SCOPED_TRACE("a remaining copy keeps it open; the last one closes it");
    auto [sender, receiver] = make_channel<int>();
    auto copy = sender;
    { auto gone = std::move(sender); }
    EXPECT_TRUE(copy.send(3));
    EXPECT_EQ(receiver.recv_blocking(), 3);
    { auto gone = std::move(copy); }
    EXPECT_EQ(receiver.recv_blocking(), std::nullopt);
  }
  {
    SCOPED_TRACE("a blocked sender gives up when the receiver goes");
    auto [sender, receiver] = make_channel<int>();
    sender.send(1);
    auto result = std::async(std::launch::async, [&sender] { return sender.send(2); });
    // Most likely blocked by now; a send that comes after the receiver has
    // gone must answer false all the same.
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(sender.send(3));
  }
}

TEST(Channel, WaitingTaskLearnsOfClose) {
  Runtime runtime(2);
  auto [sender, receiver] = make_channel<int>();
  auto outcome = std::async(std::launch::async, [&runtime, &receiver] {
    return block_on(runtime, [](Receiver<int>& receiver) -> asio::awaitable<std::optional<int>> {
      co_return co_await receiver.recv();
    }(receiver));
  });
  std::this_thread::sleep_for(20ms);  // most likely suspended by now; either way works
  sender.close();
  EXPECT_EQ(outcome.get(), std::nullopt);
}

// The relay's receiver can outlive the runtime at process exit: a task still
// suspended in recv() must neither run nor crash when the producer finishes.
TEST(Channel, ProducerOutlivesTheRuntime) {
  auto [sender, receiver] = make_channel<int>();
  std::promise<void> suspended;
  auto waiting = suspended.get_future();
  {
    Runtime runtime(2);
    runtime.spawn(
        [](Receiver<int> receiver, std::promise<void>& suspended) -> asio::awaitable<void> {
          suspended.set_value();
          while (co_await receiver.recv()) {
          }
        }(std::move(receiver), suspended));
    waiting.wait();
    // Most likely suspended in recv() by now, the case this is about; on a
    // loaded machine it may not be yet, and the test then passes untried.
    std::this_thread::sleep_for(20ms);
  }
  sender.send(1);
  sender.send(2);
  sender.close();
}

}  // namespace
}  // namespace trellis
