#include "client/relay.h"

#include <unistd.h>

#include <string>
#include <variant>

#include "client/utf8_lossy.h"
#include "client/write_all.h"

namespace norva::client {
namespace {

struct Relayed {
  std::string_view level, source;
  std::string text;  // the record's message; on standard error after "[norva] "
};

// Takes the event's line over: a line of any length is held once.
Relayed describe(trellis::SidecarEvent&& event) {
  using E = trellis::SidecarEvent;
  return std::visit(
      [](auto& e) -> Relayed {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Stdout>) {
          return {"info", "sidecar.stdout", into_utf8_lossy(std::move(e.line))};
        } else if constexpr (std::is_same_v<T, E::Stderr>) {
          return {"warn", "sidecar.stderr", into_utf8_lossy(std::move(e.line))};
        } else if constexpr (std::is_same_v<T, E::Error>) {
          return {"error", "sidecar", "process error: " + e.text};
        } else {
          return {"info", "sidecar", "exited: " + trellis::render_termination(e)};
        }
      },
      event.value);
}

}  // namespace

void write_to_stderr(std::span<const std::string_view> pieces) {
  (void)write_all(STDERR_FILENO, pieces);
}

asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger,
                                           StderrSink sink) {
  while (auto event = co_await events.recv()) {
    Relayed relayed = describe(std::move(*event));
    logger.log(relayed.level, relayed.source, relayed.text);
    const std::string_view pieces[] = {"[norva] ", relayed.text, "\n"};
    sink(pieces);
  }
}

asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger) {
  return relay_sidecar_output(std::move(events), std::move(logger), write_to_stderr);
}

}  // namespace norva::client
