#include "client/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#ifdef _WIN32
#define malloc_usable_size _msize
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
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
using test_support::write_file;
using E = trellis::SidecarEvent;
using Lines = std::vector<std::string_view>;

// The log records after the logger's own first one, without stamps.
std::vector<std::string> records(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  auto lines = read_lines(dir / "client.log");
  for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].substr(24));
  return out;
}

// A relay into a fresh log whose standard-error text is kept.
struct Fixture {
  TempDir dir;
  ClientLogger logger = ClientLogger::init_with(dir.path());
  std::mutex mutex;
  std::string err;
  std::promise<void> closed;
  std::shared_ptr<OutputRelay> relay = make_output_relay(
      logger,
      [this](std::span<const std::string_view> pieces) {
        std::lock_guard lock(mutex);
        for (std::string_view piece : pieces) err += piece;
      },
      [this] { closed.set_value(); });
};

TEST(RelayTest, EveryEventBecomesOneRecordAndOneStandardErrorLine) {
  Fixture f;
  relay_sidecar_output(*f.relay);
  const E::Terminated exit3{3, std::nullopt};
  const std::string exited = "exited: Terminated { code: 3, signal: none }";
  f.relay->lines(false, Lines{"hello\r\n"});
  f.relay->lines(true, Lines{"oops\n"});
  f.relay->lines(false, Lines{"a\rb\n", "x\xFFy\n", "\n"});  // one read's lines together
  f.relay->event({E::Error{"failed to read stdout: Bad file descriptor (os error 9)"}});
  f.relay->lines(false, Lines{"last words"});
  f.relay->event({exit3});
  EXPECT_THAT(
      records(f.dir.path()),
      ::testing::ElementsAre(
          "info  sidecar.stdout hello", "warn  sidecar.stderr oops", "info  sidecar.stdout a",
          "info  sidecar.stdout b", "info  sidecar.stdout x\uFFFDy", "info  sidecar.stdout ",
          "error sidecar process error: failed to read stdout: Bad file descriptor (os "
          "error 9)",
          "info  sidecar.stdout last words", "info  sidecar " + exited));
  EXPECT_EQ(f.err,
            "[norva] hello\r\n\n"
            "[norva] oops\n\n"
            "[norva] a\rb\n\n"
            "[norva] x\uFFFDy\n\n"
            "[norva] \n\n"
            "[norva] process error: failed to read stdout: Bad file descriptor (os error 9)\n"
            "[norva] last words\n"
            "[norva] " +
                exited + "\n");
}

TEST(RelayTest, NothingIsRecordedBeforeTheRelayStarts) {
  Fixture f;
  std::thread reader([&] { f.relay->lines(false, Lines{"early\n"}); });
  // Nothing tells of a record that should not be written yet: give the line
  // a moment to get there. A loaded machine may hide the fault, never fail a
  // sound relay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.logger.log(LogLevel::Info, "sidecar", "norva sidecar spawned");
  relay_sidecar_output(*f.relay);
  reader.join();
  EXPECT_THAT(records(f.dir.path()), ::testing::ElementsAre("info  sidecar norva sidecar spawned",
                                                            "info  sidecar.stdout early"));
}

// A real service: lines split across reads, a CR LF split across reads (its
// pauses split them), both streams, many lines, and an exit code.
TEST(RelayTest, RecordsARealServiceInOrderWithItsExitLast) {
  Fixture f;
  const auto script = f.dir.path() / "service";
  write_file(script,
             "#!/bin/sh\n"
             "printf 'ab'; sleep 0.1; printf 'c\\r'; sleep 0.1; printf '\\nd\\n'\n"
             "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); "
             "done\n"
             "printf 'tail'\n"
             "exit 3\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto child = trellis::SidecarCommand(script).spawn(f.relay);
  ASSERT_TRUE(child) << child.error();
  relay_sidecar_output(*f.relay);
  ASSERT_EQ(f.closed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  const auto all = records(f.dir.path());
  ASSERT_EQ(all.size(), 2u + 3000u * 2 + 1 + 1);
  std::vector<std::string> out, err;
  for (const std::string& r : all) {
    if (r.starts_with("info  sidecar.stdout ")) out.push_back(r.substr(21));
    if (r.starts_with("warn  sidecar.stderr ")) err.push_back(r.substr(21));
  }
  ASSERT_EQ(out.size(), 2u + 3000u + 1);
  EXPECT_EQ(out[0], "abc");
  EXPECT_EQ(out[1], "d");
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(out[2 + i], "out " + std::to_string(i));
    ASSERT_EQ(err[i], "err " + std::to_string(i));
  }
  EXPECT_EQ(out.back(), "tail");
  EXPECT_EQ(all.back(), "info  sidecar exited: Terminated { code: 3, signal: none }");

  // Standard error shows the records' order, each line after "[norva] ".
  std::string shown = f.err;
  std::erase(shown, '\r');
  std::vector<std::string> shown_lines;
  for (std::size_t at = 0; at < shown.size();) {
    const std::size_t end = shown.find('\n', at);
    const std::string line = shown.substr(at, end - at);
    if (!line.empty()) shown_lines.push_back(line);
    at = end + 1;
  }
  std::vector<std::string> record_lines;
  for (const std::string& r : all)
    record_lines.push_back("[norva] " + r.substr(r.find(' ', 6) + 1));
  EXPECT_EQ(shown_lines, record_lines);
}

// A line without an end can be as long as the service's memory allows; the
// relay holds it once, however long it is.
TEST(RelayTest, ALongLineIsNotCopied) {
  constexpr std::int64_t kLength = 32 << 20;
  TempDir dir;
  auto logger = ClientLogger::init_with(dir.path());
  std::int64_t written = 0;
  auto relay = make_output_relay(logger, [&written](std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces) written += static_cast<std::int64_t>(piece.size());
  });
  relay_sidecar_output(*relay);
  const std::string line(kLength, 'x');
  const std::int64_t before = heap_now();
  heap_peak = before;
  relay->lines(false, Lines{line});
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
