// The single-instance pipe at the level of its handles: who may open it,
// who serves it, and the two ends of a second start's conversation. Kept
// apart from the claim so that tests can hand the listener a pipe in any
// state and ask about a server of any user.
#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/plugins/second_start.h"

namespace trellis::win32 {

// The user this process runs as: its SID in the system's text form
// ("S-1-5-21-..."); an error text when the system does not tell.
std::expected<std::wstring, std::string> current_user_sid();

// A new instance of the pipe `name` for local clients that only `user` (a
// SID in text form) may open; with `first`, it fails when the pipe exists
// already. INVALID_HANDLE_VALUE on failure, the last error telling why.
HANDLE create_instance_pipe(const std::wstring& name, const std::wstring& user, bool first);

// The process id of the server of the client handle `pipe` when that
// process runs as `user` (a SID in text form); nothing when it runs as
// someone else or that cannot be told.
std::optional<DWORD> pipe_server_of(HANDLE pipe, std::wstring_view user);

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
