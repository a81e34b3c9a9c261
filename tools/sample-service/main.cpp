// norva (sample): a small stand-in for the local Norva service, for demos and
// tests of the desktop client. It is not the real service.
//
// It listens for HTTP on the address in NORVA_BIND ("127.0.0.1:PORT"; port 0
// lets the system choose) and first prints "norva sample service listening on
// HOST:PORT" to standard output. Without NORVA_BIND, or when the address
// cannot be bound, it writes a message to standard error and exits with 2.
//
// Test knobs (environment variables of its own):
//   NORVA_SAMPLE_READY_DELAY_MS=N   health answers 503 until N ms after start
//   NORVA_SAMPLE_NEVER_READY=1      health always answers 503
//   NORVA_SAMPLE_EXIT_CODE=N        print one line to standard output and one
//                                   to standard error, then exit at once with N
//   NORVA_SAMPLE_FLOOD_LINES=N      print N short lines to standard output at
//                                   start (before serving)
//   NORVA_SAMPLE_BAD_UTF8=1         print a line holding the bytes 0xFF 0xFE to
//                                   standard output at start
//   NORVA_SAMPLE_IGNORE_SIGTERM=1   ignore SIGTERM (only SIGKILL stops it); each
//                                   one received prints "norva: ignoring
//                                   SIGTERM" to standard error
#include <httplib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/sample-service/routes.h"

namespace {

struct Address {
  std::string host;
  int port = 0;
};

std::optional<long long> env_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return {};
  std::string_view view(text);
  long long value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return {};
  return value;
}

bool env_flag(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && std::string_view(text) == "1";
}

std::optional<Address> parse_bind(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view port_text = text.substr(colon + 1);
  int port = -1;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    return {};
  }
  return Address{std::string(text.substr(0, colon)), port};
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "norva: %s\n", message.c_str());
  std::exit(2);
}

// Tells a watcher that a stop has begun and is being sat out.
void say_sigterm_ignored(int) {
  constexpr char kLine[] = "norva: ignoring SIGTERM\n";
  (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
}

void start_knobs() {
  if (auto code = env_number("NORVA_SAMPLE_EXIT_CODE")) {
    std::printf("norva sample service exiting at once with %lld\n", *code);
    std::fflush(stdout);
    std::fprintf(stderr, "norva: exit requested through NORVA_SAMPLE_EXIT_CODE\n");
    std::exit(static_cast<int>(*code));
  }
  if (env_flag("NORVA_SAMPLE_IGNORE_SIGTERM")) std::signal(SIGTERM, say_sigterm_ignored);
}

void output_knobs() {
  long long flood = env_number("NORVA_SAMPLE_FLOOD_LINES").value_or(0);
  for (long long i = 1; i <= flood; ++i) std::printf("flood line %lld\n", i);
  if (env_flag("NORVA_SAMPLE_BAD_UTF8")) std::printf("bad bytes: \xFF\xFE end\n");
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto started = std::chrono::steady_clock::now();
  start_knobs();
  const char* bind_text = std::getenv("NORVA_BIND");
  if (bind_text == nullptr) fail("NORVA_BIND is not set");
  auto address = parse_bind(bind_text);
  if (!address) fail(std::string("NORVA_BIND must be HOST:PORT, got ") + bind_text);

  norva::sample::HealthSettings health{
      started + std::chrono::milliseconds(env_number("NORVA_SAMPLE_READY_DELAY_MS").value_or(0)),
      env_flag("NORVA_SAMPLE_NEVER_READY")};
  httplib::Server server;
  norva::sample::add_routes(server, health);
  int port = address->port;
  bool bound = port == 0 ? (port = server.bind_to_any_port(address->host)) > 0
                         : server.bind_to_port(address->host, port);
  if (!bound) fail(std::string("cannot listen on ") + bind_text);
  std::printf("norva sample service listening on %s:%d\n", address->host.c_str(), port);
  output_knobs();
  return server.listen_after_bind() ? 0 : 1;
}
