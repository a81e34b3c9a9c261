// The single-instance pipe at the level of its handles: the two ends of a
// second start's conversation. Kept apart from the claim so that tests can
// hand the listener a pipe in any state.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "trellis/plugins/second_start.h"

namespace trellis::win32 {

// A new instance of the pipe `name` for local clients; with `first`, it
// fails when the pipe exists already. INVALID_HANDLE_VALUE on failure, the
// last error telling why.
HANDLE create_instance_pipe(const std::wstring& name, bool first);

// The first instance's end: serves second starts on `pipe` (owned, closed
// at the end), one at a time, until `stop` is set; nothing else ends it. A
// client that leaves, stalls or sends what does not decode is dropped and
// the pipe listens again. Calls `on_start` on the calling thread once per
// start received.
void serve_second_starts(HANDLE pipe, HANDLE stop,
                         const std::function<void(SecondStart)>& on_start);

// The second start's end, on a connected client handle: hands `start` over
// and waits for the receipt until `deadline`. True once it has come.
bool send_second_start(HANDLE pipe, const SecondStart& start,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace trellis::win32
