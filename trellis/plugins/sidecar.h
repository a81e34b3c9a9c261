// External programs that ship beside the application executable
// ("sidecars"): a command to start one, the stream of its output events and a
// handle to stop it. Needs no application: usable before and without one.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trellis/runtime/channel.h"

namespace trellis {

// One item of a sidecar's output stream. Lines are raw bytes, cut after LF,
// CR LF or a lone CR with the line end kept (only the last piece before the
// stream ends may lack one). After both output streams have ended comes one
// final Terminated, or an Error when waiting for the exit failed; then the
// stream closes. An Error may also report a failed read of one stream.
struct SidecarEvent {
  struct Stdout {
    std::string line;
  };
  struct Stderr {
    std::string line;
  };
  struct Error {
    std::string text;
  };
  struct Terminated {
    std::optional<int> code;
    std::optional<int> signal;
  };
  std::variant<Stdout, Stderr, Error, Terminated> value;
};

// Diagnostic rendering of a termination record, each value in signed
// decimal or "none" when absent, e.g. "Terminated { code: 3, signal: none }".
std::string render_termination(const SidecarEvent::Terminated& t);

struct SidecarWatch;  // what the handle shares with the stream's waiter

// Handle of a running sidecar; copies share one process. kill() ends the
// sidecar's process alone (SIGTERM, then SIGKILL once `grace` has passed; on
// Windows TerminateProcess with exit code 1 at once) and returns once it has
// ended. When the system refuses the forced end, it returns the system's
// text instead: at once when the process is not ours to end (it became
// another user's), after a few seconds when the process may be on its way
// out (on Windows every refusal) and has not ended by then. A stopped
// process, a zombie, and one already gone are waited for. Processes it
// started are left alone. Safe from any thread, also after the process has
// ended (then it does nothing). Dropping the handle does not stop the
// process; the end of ours does (the kernel sends it SIGKILL; on Windows the
// job it runs in closes with our process).
class SidecarChild {
 public:
  explicit SidecarChild(std::shared_ptr<SidecarWatch> watch);
  int pid() const;
  [[nodiscard]] std::expected<void, std::string> kill(
      std::chrono::milliseconds grace = std::chrono::seconds(2)) const;

 private:
  std::shared_ptr<SidecarWatch> watch_;
};

// Takes a sidecar's output on the threads that read it, with no hand-over
// between threads: the reader of each output stream calls lines() with what
// one read completed, and the process's waiter calls event() with the final
// event once both streams have ended, then closed(). A failed read is an
// event() of that stream's reader, after its lines. The two readers may call
// at the same time; each one's calls come in order. A call that blocks holds
// up that stream (and, once its pipe is full, the sidecar).
class SidecarOutput {
 public:
  virtual ~SidecarOutput() = default;
  // Lines cut as for SidecarEvent; the views live only during the call.
  virtual void lines(bool is_stderr, std::span<const std::string_view> lines) = 0;
  virtual void event(SidecarEvent event) = 0;
  // Nothing follows.
  virtual void closed() {}
};

// The stream is handed over one event at a time: a reader that has cut its
// next line waits until the consumer took the previous event.
using SidecarReceiver = Receiver<SidecarEvent>;

class SidecarCommand {
 public:
  explicit SidecarCommand(std::filesystem::path program);
  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::pair<std::string, std::string>>& envs() const { return env_; }
  // Sets a variable over the inherited environment (a later value wins).
  SidecarCommand& env(std::string key, std::string value);
  // Starts the program with no arguments, stdin/stdout/stderr as pipes, in
  // the current folder, in a process group of its own (on Windows: without
  // a console window), with no descriptor of ours, and bound to die with
  // this process. Error: the operating system's text.
  std::expected<std::pair<SidecarReceiver, SidecarChild>, std::string> spawn() const;
  // The same, with the output handed to `output` instead of a stream.
  std::expected<SidecarChild, std::string> spawn(std::shared_ptr<SidecarOutput> output) const;

 private:
  std::filesystem::path program_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// The sidecar path for `name`: the name plus the platform's executable suffix
// (".exe" on Windows, none elsewhere) in the folder of the running executable. Errors: the system's
// text when that executable's path cannot be read, "current executable path
// has no parent" when it has no folder.
std::expected<std::filesystem::path, std::string> sidecar_path_beside(
    const std::filesystem::path& executable, const std::string& name);
std::expected<std::filesystem::path, std::string> sidecar_path(const std::string& name);

}  // namespace trellis
