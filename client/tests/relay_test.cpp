#include "client/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <thread>

#include "client/tests/test_support.h"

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
                                      [&err](std::string_view line) { err += line; }),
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

}  // namespace
}  // namespace norva::client
