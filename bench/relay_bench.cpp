// Lines per second that travel from a child process through the output relay
// into the client log, next to the same lines copied to a file by `cat`.
// Usage: relay_bench [lines]   (default 200000)
//        relay_bench --long-line MiB
//          peak memory of the client while it relays one line of that many
//          MiB that has no line end, next to the line's own size
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <span>
#include <string>
#include <string_view>

#include "client/client_log.h"
#include "client/relay.h"
#include "trellis/plugins/shell.h"
#include "trellis/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr const char* kLine = "GET /api/v1/health 200 0.4ms";

asio::awaitable<void> relay_then_signal(trellis::SidecarReceiver events,
                                        norva::client::ClientLogger logger, int null_fd,
                                        std::promise<void>& done) {
  co_await norva::client::relay_sidecar_output(
      std::move(events), std::move(logger), [null_fd](std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces) (void)!::write(null_fd, piece.data(), piece.size());
      });
  done.set_value();
}

double relay_seconds(const fs::path& dir, long lines, const std::string& script) {
  const fs::path printer = dir / "printer";
  std::ofstream(printer) << script;
  fs::permissions(printer, fs::perms::owner_all);
  auto logger = norva::client::ClientLogger::init_with(dir / "logs");
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  trellis::Runtime runtime(2, 4);
  std::promise<void> done;
  const auto start = std::chrono::steady_clock::now();
  auto spawned = trellis::SidecarCommand(printer).env("BENCH_LINES", std::to_string(lines)).spawn();
  if (!spawned) {
    fmt::print(stderr, "spawn failed: {}\n", spawned.error());
    std::exit(1);
  }
  runtime.spawn(relay_then_signal(std::move(spawned->first), logger, null_fd, done));
  done.get_future().wait();
  const Seconds elapsed = std::chrono::steady_clock::now() - start;
  ::close(null_fd);
  return elapsed.count();
}

double cat_seconds(const fs::path& dir, long lines) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command =
      fmt::format("yes '{}' | head -n {} | cat > '{}'", kLine, lines, (dir / "cat.out").string());
  if (std::system(command.c_str()) != 0) std::exit(1);
  const Seconds elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int long_line(const fs::path& dir, long mib) {
  const long before = peak_rss_kib();
  const std::string script =
      fmt::format("#!/bin/sh\nhead -c {} /dev/zero | tr '\\0' x\n", mib * 1024 * 1024);
  const double seconds = relay_seconds(dir, 0, script);
  const long after = peak_rss_kib();
  fmt::print("line: {} MiB without a line end, relayed in {:.3f} s\n", mib, seconds);
  fmt::print("peak memory: {} MiB before, {} MiB after: {:.2f} times the line\n", before / 1024,
             after / 1024, static_cast<double>(after - before) / 1024 / static_cast<double>(mib));
  fs::remove_all(dir);
  return 0;
}

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "relay-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  if (argc > 2 && std::string_view(argv[1]) == "--long-line")
    return long_line(dir, std::atol(argv[2]));
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  const double relay = relay_seconds(
      dir, lines, fmt::format("#!/bin/sh\nyes '{}' | head -n \"$BENCH_LINES\"\n", kLine));
  const double cat = cat_seconds(dir, lines);
  fmt::print("lines: {}\n", lines);
  fmt::print("relay into client.log: {:.0f} lines/s ({:.3f} s)\n", lines / relay, relay);
  fmt::print("cat into a file:       {:.0f} lines/s ({:.3f} s)\n", lines / cat, cat);
  fmt::print("relay / cat: {:.3f}\n", cat / relay);
  fs::remove_all(dir);
  return 0;
}
