// Copies the local service's output into the client log and onto the
// client's standard error, one record and one line per event.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <span>
#include <string_view>

#include "client/client_log.h"
#include "trellis/plugins/shell.h"

namespace norva::client {

// Receives each standard-error line as the pieces that make it up, in order,
// its final LF included (a long line is never copied to join them).
using StderrSink = std::function<void(std::span<const std::string_view> pieces)>;

// Writes to the process's standard error; a failed write is dropped.
void write_to_stderr(std::span<const std::string_view> pieces);

// Until the stream closes (not at the termination event, which is relayed
// like any other): output lines at "info" ("sidecar.stdout") or "warn"
// ("sidecar.stderr") as UTF-8 with U+FFFD for invalid bytes and their line
// end kept, and "[norva] {}" on standard error; process errors at "error" as
// "process error: {}"; the termination at "info" as "exited: {}" with its
// rendering; the last two under the source "sidecar". The log record comes
// before the standard-error line.
asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger,
                                           StderrSink sink);
asio::awaitable<void> relay_sidecar_output(trellis::SidecarReceiver events, ClientLogger logger);

}  // namespace norva::client
