// What each platform implements for sidecars (sidecar_posix.cpp,
// trellis/win32/sidecar_win32.cpp); sidecar.cpp builds the event stream, the
// stop and the start-up on top of it for every platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "trellis/plugins/sidecar.h"

namespace trellis::sidecar_os {

// One of our ends of the sidecar's pipes: a descriptor, or a HANDLE.
using Stream = std::intptr_t;

// A started sidecar as the platform knows it, with our end of its standard
// input. While it exists the process's id is not given to another process.
struct Process;
struct ProcessDeleter {
  void operator()(Process* process) const;
};
using ProcessPtr = std::unique_ptr<Process, ProcessDeleter>;

struct Started {
  ProcessPtr process;
  int pid = 0;
  Stream out = 0, err = 0;  // our ends of its standard output and error
};

// Starts `program` (never looked up in the search path) with no arguments,
// its three standard streams as pipes, `env` set over the inherited
// environment, no window or terminal of ours, and bound to end with this
// process. Error: the system's text.
std::expected<Started, std::string> start(
    const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& env);

// Reads what is there into `room`: the count (0 once the stream has ended)
// or the system's error code.
std::expected<std::size_t, int> read(Stream stream, std::span<char> room);
void close(Stream stream);

// Returns once the process has ended, keeping its id taken.
void await_end(Process& process);
// How it ended (its id may be given away from here on), or an Error.
SidecarEvent collect(Process& process);

// The system's refusal of a step of a stop: its text, and how long the
// process may still take to end by itself. Zero when it will not end by our
// hand (it is not ours to end); a few seconds when the refusal may mean that
// it is already on its way out or gone.
struct Refusal {
  std::string text;
  std::chrono::milliseconds ends_within{0};
};
// The refusal that the system's error `code` of a step means.
Refusal refusal(int code);

// The system's two steps of a stop: the request to end, and the forced end
// once the grace has passed without one; neither waits.
using StopResult = std::expected<void, Refusal>;
StopResult request_end(Process& process);
StopResult terminate(Process& process);

// The steps a stop takes (request_end and terminate); tests put in ones that
// fail.
using StopStep = StopResult (*)(Process& process);
extern StopStep ask_to_end;
extern StopStep force_end;

// The running program's own path; error: the system's text.
std::expected<std::filesystem::path, std::string> current_executable();

// Starts the sidecar's threads (the waiter and the two readers), throwing
// std::system_error as std::thread does; tests put in one that fails.
using ThreadStarter = void (*)(std::function<void()> body);
void start_detached_thread(std::function<void()> body);
extern ThreadStarter start_thread;

}  // namespace trellis::sidecar_os
