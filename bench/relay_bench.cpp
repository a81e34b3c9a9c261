// Lines per second that travel from a child process through the output relay
// into the client log, next to the same lines copied to a file by `cat`.
// Usage: relay_bench [lines]   (default 200000)
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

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
      std::move(events), std::move(logger),
      [null_fd](std::string_view line) { (void)!::write(null_fd, line.data(), line.size()); });
  done.set_value();
}

double relay_seconds(const fs::path& dir, long lines) {
  const fs::path printer = dir / "printer";
  std::ofstream(printer) << fmt::format("#!/bin/sh\nyes '{}' | head -n \"$BENCH_LINES\"\n", kLine);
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

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  std::string pattern = (fs::temp_directory_path() / "relay-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const double relay = relay_seconds(dir, lines);
  const double cat = cat_seconds(dir, lines);
  fmt::print("lines: {}\n", lines);
  fmt::print("relay into client.log: {:.0f} lines/s ({:.3f} s)\n", lines / relay, relay);
  fmt::print("cat into a file:       {:.0f} lines/s ({:.3f} s)\n", lines / cat, cat);
  fmt::print("relay / cat: {:.3f}\n", cat / relay);
  fs::remove_all(dir);
  return 0;
}
