// A small process helper: start a program with an argument list and chosen
// standard streams, poll without waiting, kill, wait, read a pipe to its end.
// Every descriptor Trellis opens is close-on-exec, so children inherit only
// their three standard streams.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trellis {

// "<strerror text> (os error N)".
std::string os_error_text(int errnum);

struct OsError {
  int code = 0;
  std::string text() const { return os_error_text(code); }
};

// How a process ended: exit code or signal, each optional.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
// Decodes a waitpid status word.
ExitStatus decode_wait_status(int status);

enum class Stdio { Null, Pipe, Inherit };

struct ProcessOptions {
  std::string program;  // a path, or a name looked up in PATH
  std::vector<std::string> args;
  Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
  // Set over the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
};

// A started process. Destroying it closes the pipes and neither kills nor
// reaps the process.
class Process {
 public:
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();
  int pid() const { return pid_; }
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // Ended (with its status) or still running (nothing).
  std::expected<std::optional<ExitStatus>, OsError> try_wait();
  std::expected<ExitStatus, OsError> wait();
  std::expected<void, OsError> kill(int signal);
  std::expected<std::string, OsError> read_stdout_to_end();
  void close_stdin();

 private:
  friend std::expected<Process, OsError> spawn_process(const ProcessOptions&);
  Process() = default;
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  std::optional<ExitStatus> status_;
};

std::expected<Process, OsError> spawn_process(const ProcessOptions& options);

}  // namespace trellis
