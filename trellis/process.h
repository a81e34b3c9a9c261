// A small process helper: start a program with an argument list and chosen
// standard streams, poll without waiting, kill, wait, read a pipe to its end.
// Every descriptor Trellis opens is close-on-exec, and a started program gets
// no descriptor of ours beyond its three standard streams.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/error_text.h"

namespace trellis {

// A system error code (errno on POSIX).
struct OsError {
  int code = 0;
  std::string text() const { return os::os_error_text(code); }
};

// How a process ended: exit code or signal, each optional (a status that is
// neither, such as "stopped", has both absent).
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
// Decodes a waitpid status word; pure.
ExitStatus decode_wait_status(int status);

enum class Stdio { Null, Pipe, Inherit };

struct ProcessOptions {
  std::string program;  // a path, or a name looked up in PATH
  std::vector<std::string> args;
  Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
  // Set over the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Starts the program in a process group of its own, so signals meant for
  // our terminal's foreground group (Ctrl-C) do not reach it.
  bool own_process_group = false;
  // The kernel kills the program (SIGKILL) when this process ends, however
  // it ends; a program started while this process is already ending exits
  // at once. Such programs are started from a thread that lives as long as
  // the process, since the kernel ties the signal to the starting thread.
  bool die_with_parent = false;
};

// A started process. Destroying it closes the pipes and neither kills nor
// reaps the process. Not for concurrent use from several threads.
class Process {
 public:
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();
  int pid() const { return pid_; }
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // Hands a pipe's descriptor over to the caller, who then closes it; -1 when
  // that stream is not a pipe (or was taken already).
  int take_stdin_fd() { return std::exchange(in_, -1); }
  int take_stdout_fd() { return std::exchange(out_, -1); }
  int take_stderr_fd() { return std::exchange(err_, -1); }
  // Ended (with its status, now reaped) or still running (nothing).
  std::expected<std::optional<ExitStatus>, OsError> try_wait();
  // Waits for the end and reaps; answers the known status once reaped.
  std::expected<ExitStatus, OsError> wait();
  // Sends `signal`; does nothing once the process has been reaped, so a
  // reused process id is never signalled.
  std::expected<void, OsError> kill(int signal);
  // Reads standard output until its end and closes it. Error when it is not
  // a pipe (EBADF) or a read fails.
  std::expected<std::string, OsError> read_stdout_to_end();
  void close_stdin();

 private:
  friend std::expected<Process, OsError> spawn_process(const ProcessOptions&);
  Process() = default;
  void close_all();
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  std::optional<ExitStatus> status_;
};

// Starts the program. Error: why it could not be started (the program
// missing, not executable, ...).
std::expected<Process, OsError> spawn_process(const ProcessOptions& options);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later lands there and receives what is meant for a standard
// stream. Call it first thing in main, before anything opens a file.
void ensure_standard_streams();

// Reads `fd` until its end (retrying interrupted reads); does not close it.
std::expected<std::string, OsError> read_to_end(int fd);

}  // namespace trellis
