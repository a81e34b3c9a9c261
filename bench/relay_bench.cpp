// Lines per second that travel from a child process through the output relay
// into the client log (standard-error copies to /dev/null), next to the
// yardstick: the same child's lines read from a pipe and written to a file as
// the same records, one unbuffered write() per record. Runs alternate; the
// medians and their ratio are printed.
// Usage: relay_bench [lines] [rounds]   (default 200000 lines, 5 rounds)
//        relay_bench --long-line MiB
//          peak memory of the client while it relays one line of that many
//          MiB that has no line end, next to the line's own size
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_log.h"
#include "client/relay.h"
#include "client/write_all.h"
#include "trellis/plugins/shell.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr const char* kLine = "GET /api/v1/health 200 0.4ms";

fs::path write_printer(const fs::path& dir) {
  const fs::path printer = dir / "printer";
  std::ofstream(printer) << fmt::format("#!/bin/sh\nyes '{}' | head -n \"$BENCH_LINES\"\n", kLine);
  fs::permissions(printer, fs::perms::owner_all);
  return printer;
}

double relay_seconds(const fs::path& dir, const fs::path& printer, long lines);

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Peak memory of the relay while it takes one line of `mib` MiB without a line end.
int long_line(const fs::path& dir, long mib) {
  const fs::path printer = dir / "printer";
  std::ofstream(printer) << fmt::format("#!/bin/sh\nhead -c {} /dev/zero | tr '\\0' x\n",
                                        mib * 1024 * 1024);
  fs::permissions(printer, fs::perms::owner_all);
  const long before = peak_rss_kib();
  const double seconds = relay_seconds(dir, printer, 0);
  const long after = peak_rss_kib();
  fmt::print("line: {} MiB without a line end, relayed in {:.3f} s\n", mib, seconds);
  fmt::print("peak memory: {} MiB before, {} MiB after: {:.2f} times the line\n", before / 1024,
             after / 1024, static_cast<double>(after - before) / 1024 / static_cast<double>(mib));
  fs::remove_all(dir);
  return 0;
}

double relay_seconds(const fs::path& dir, const fs::path& printer, long lines) {
  fs::remove_all(dir / "logs");
  auto logger = norva::client::ClientLogger::init_with(dir / "logs");
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::promise<void> done;
  auto relay = norva::client::make_output_relay(
      logger,
      [null_fd](std::span<const std::string_view> pieces) {
        (void)norva::client::write_all(null_fd, pieces);
      },
      [&done] { done.set_value(); });
  const auto start = std::chrono::steady_clock::now();
  auto spawned =
      trellis::SidecarCommand(printer).env("BENCH_LINES", std::to_string(lines)).spawn(relay);
  if (!spawned) {
    fmt::print(stderr, "spawn failed: {}\n", spawned.error());
    std::exit(1);
  }
  norva::client::relay_sidecar_output(*relay);
  done.get_future().wait();
  const Seconds elapsed = std::chrono::steady_clock::now() - start;
  ::close(null_fd);
  return elapsed.count();
}

// The yardstick: each line becomes the record the log would write (a fixed
// stamp, level and source, the line without its end, LF), one write() each.
double write_per_record_seconds(const fs::path& dir, const fs::path& printer, long lines) {
  const int out = ::open((dir / "records.out").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  const std::string head = "2026-01-01 00:00:00.000 info  sidecar.stdout ";
  const auto start = std::chrono::steady_clock::now();
  FILE* child = ::popen(fmt::format("BENCH_LINES={} '{}'", lines, printer.string()).c_str(), "r");
  if (child == nullptr || out < 0) std::exit(1);
  std::string pending, record;
  char buf[65536];
  for (ssize_t n; (n = ::read(::fileno(child), buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
      record.assign(head).append(pending, begin, end - begin).push_back('\n');
      if (::write(out, record.data(), record.size()) < 0) std::exit(1);
    }
    pending.erase(0, begin);
  }
  ::pclose(child);
  const Seconds elapsed = std::chrono::steady_clock::now() - start;
  ::close(out);
  return elapsed.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--long-line") {
    std::string pattern = (fs::temp_directory_path() / "relay-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    return long_line(pattern, std::atol(argv[2]));
  }
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string pattern = (fs::temp_directory_path() / "relay-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path printer = write_printer(dir);
  std::vector<double> relay, yardstick;
  for (int i = 0; i < rounds; ++i) {
    relay.push_back(relay_seconds(dir, printer, lines));
    yardstick.push_back(write_per_record_seconds(dir, printer, lines));
  }
  const double r = median(relay), y = median(yardstick);
  fmt::print("lines: {}, rounds: {} (medians)\n", lines, rounds);
  fmt::print("relay into client.log:         {:.0f} lines/s ({:.3f} s)\n", lines / r, r);
  fmt::print("one write() per record (yardstick): {:.0f} lines/s ({:.3f} s)\n", lines / y, y);
  fmt::print("relay / yardstick: {:.2f}x\n", y / r);
  fs::remove_all(dir);
  return 0;
}
