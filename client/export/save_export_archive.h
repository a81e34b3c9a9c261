// The client's native command: save an export of the local service to a file
// that the user picks.
#pragma once

#include <asio/awaitable.hpp>

#include "trellis/command.h"

namespace norva::client {

// One task per call, started by the command dispatcher on the async runtime.
// Reads the arguments `url` and `fileName`, accepts only an "http" address on
// the loopback host, asks for the destination with the save dialog (waiting
// for the answer without holding a worker), downloads the export on the
// blocking pool and answers the call exactly once: the saved path (invalid UTF-8
// replaced by U+FFFD), null when the dialog was cancelled, or an error text.
// Never throws out of the task and writes nothing to the client log.
asio::awaitable<void> save_export_archive(trellis::CommandCall call);

}  // namespace norva::client
