#include "client/relay.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>

#include "client/utf8_lossy.h"

namespace norva::client {
namespace {

struct Relayed {
  std::string_view level, source;
  std::string text;  // the record's message; on standard error after "[norva] "
};

Relayed describe(const trellis::SidecarEvent& event) {
  using E = trellis::SidecarEvent;
  return std::visit(
      [](const auto& e) -> Relayed {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Stdout>) {
          return {"info", "sidecar.stdout", decode_utf8_lossy(e.line)};
        } else if constexpr (std::is_same_v<T, E::Stderr>) {
          return {"warn", "sidecar.stderr", decode_utf8_lossy(e.line)};
        } else if constexpr (std::is_same_v<T, E::Error>) {
          return {"error", "sidecar", "process error: " + e.text};
        } else {
          return {"info", "sidecar", "exited: " + trellis::render_termination(e)};
        }
      },
      event.value);
}

}  // namespace

void write_to_stderr(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger,
                                           StderrSink sink) {
  while (auto event = co_await events.recv()) {
    Relayed relayed = describe(*event);
    logger.log(relayed.level, relayed.source, relayed.text);
    sink("[norva] " + relayed.text + "\n");
  }
}

asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger) {
  return relay_sidecar_output(std::move(events), std::move(logger), write_to_stderr);
}

}  // namespace norva::client
