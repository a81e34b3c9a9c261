#include "client/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <span>
#include <thread>

#include "client/tests/test_support.h"

// Counted by the replaced allocation functions at the end of this file.
extern std::atomic<std::int64_t> heap_live, heap_peak;
std::int64_t heap_now();

namespace norva::client {
namespace {

using test_support::read_lines;
using test_support::TempDir;
using E = trellis::SidecarEvent;

// Feeds `events` through a channel into the relay and answers the log
// records (without stamps) and what went to standard error.
std::pair<std::vector<std::string>, std::string> relay(std::vector<E> events) {
  TempDir dir;
  auto logger = ClientLogger::init_with(dir.path());
  auto [sender, receiver] = trellis::make_channel<E>();
  std::thread producer([sender = std::move(sender), events = std::move(events)]() mutable {
    for (auto& event : events) sender.send(std::move(event));
  });  // the channel closes when the producer's sender goes
  std::string err;
  asio::io_context context;
  asio::co_spawn(context,
                 relay_sidecar_output(std::move(receiver), logger,
                                      [&err](std::span<const std::string_view> pieces) {
                                        for (std::string_view piece : pieces) err += piece;
                                      }),
                 asio::detached);
  context.run();
  producer.join();
  std::vector<std::string> records;
  auto lines = read_lines(dir / "client.log");
  for (std::size_t i = 1; i < lines.size(); ++i) records.push_back(lines[i].substr(24));
  return {records, err};
}

TEST(RelayTest, EveryEventBecomesOneRecordAndOneStandardErrorLine) {
  const E::Terminated exit3{3, std::nullopt};
  const std::string exited = "exited: " + trellis::render_termination(exit3);
  auto [records, err] = relay({
      {E::Stdout{"hello\r\n"}},
      {E::Stderr{"oops\n"}},
      {E::Stdout{"a\rb\n"}},
      {E::Stdout{"x\xFFy\n"}},
      {E::Stdout{"\n"}},
      {E::Error{"failed to read stdout: Bad file descriptor (os error 9)"}},
      {E::Stdout{"last words"}},
      {exit3},
  });
  EXPECT_THAT(
      records,
      ::testing::ElementsAre(
          "info  sidecar.stdout hello", "warn  sidecar.stderr oops", "info  sidecar.stdout a",
          "info  sidecar.stdout b", "info  sidecar.stdout x\uFFFDy", "info  sidecar.stdout ",
          "error sidecar process error: failed to read stdout: Bad file descriptor (os "
          "error 9)",
          "info  sidecar.stdout last words", "info  sidecar " + exited));
  EXPECT_EQ(err,
            "[norva] hello\r\n\n"
            "[norva] oops\n\n"
            "[norva] a\rb\n\n"
            "[norva] x\uFFFDy\n\n"
            "[norva] \n\n"
            "[norva] process error: failed to read stdout: Bad file descriptor (os error 9)\n"
            "[norva] last words\n"
            "[norva] " +
                exited + "\n");
  EXPECT_THAT(exited, ::testing::HasSubstr("3"));
}

TEST(RelayTest, OnlyTheClosedStreamEndsTheRelay) {
  auto [records, err] = relay({
      {E::Terminated{std::nullopt, 9}},
      {E::Stdout{"after\n"}},
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], "info  sidecar.stdout after");
}

// A line without an end can be as long as the service's memory allows; the
// relay holds it once, however long it is.
TEST(RelayTest, ALongLineIsNotCopied) {
  constexpr std::int64_t kLength = 32 << 20;
  TempDir dir;
  auto logger = ClientLogger::init_with(dir.path());
  std::int64_t written = 0;
  auto [sender, receiver] = trellis::make_channel<E>();
  std::thread producer([sender = std::move(sender)]() mutable {
    sender.send(E{E::Stdout{std::string(kLength, 'x')}});
  });
  producer.join();  // the event waits in the channel, already counted below
  const std::int64_t before = heap_now();
  heap_peak = before;
  asio::io_context context;
  asio::co_spawn(context,
                 relay_sidecar_output(std::move(receiver), logger,
                                      [&written](std::span<const std::string_view> pieces) {
                                        for (std::string_view piece : pieces)
                                          written += static_cast<std::int64_t>(piece.size());
                                      }),
                 asio::detached);
  context.run();
  EXPECT_LT(heap_peak - before, kLength / 4);
  EXPECT_EQ(written, kLength + 9);
  EXPECT_GT(static_cast<std::int64_t>(std::filesystem::file_size(dir / "client.log")), kLength);
}

}  // namespace
}  // namespace norva::client

// Heap bytes in use and the most in use since the test last reset it.
std::atomic<std::int64_t> heap_live{0}, heap_peak{0};

std::int64_t heap_now() { return heap_live.load(); }

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::int64_t now = heap_live += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
