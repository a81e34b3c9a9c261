// The sidecar's system calls on POSIX systems.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/error_text.h"
#include "trellis/plugins/sidecar_os.h"
#include "trellis/process.h"

namespace trellis::sidecar_os {

struct Process {
  int pid = -1;
  int stdin_fd = -1;
};

void ProcessDeleter::operator()(Process* process) const {
  if (process->stdin_fd >= 0) ::close(process->stdin_fd);
  delete process;
}

// In a process group of its own, so that signals meant for our terminal's
// foreground group (Ctrl-C) do not reach it; the kernel kills it when we end.
std::expected<Started, std::string> start(
    const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& env) {
  ProcessOptions options{.program = program.string(),
                         .in = Stdio::Pipe,
                         .out = Stdio::Pipe,
                         .err = Stdio::Pipe,
                         .env = env,
                         .own_process_group = true,
                         .die_with_parent = true};
  auto process = spawn_process(options);
  if (!process) return std::unexpected(process.error().text());
  Started started{ProcessPtr(new Process{process->pid(), process->take_stdin_fd()}), process->pid(),
                  process->take_stdout_fd(), process->take_stderr_fd()};
  return started;
}

std::expected<std::size_t, int> read(Stream stream, std::span<char> room) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(stream), room.data(), room.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

void close(Stream stream) { ::close(static_cast<int>(stream)); }

// Waits without reaping: the id stays the sidecar's until collect().
void await_end(Process& process) {
  siginfo_t info{};
  while (::waitid(P_PID, process.pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

SidecarEvent collect(Process& process) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(process.pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return {SidecarEvent::Error{os::os_error_text(errno)}};
  ExitStatus exit = decode_wait_status(status);
  return {SidecarEvent::Terminated{exit.code, exit.signal}};
}

// A process that became another user's (through a set-user-id program, say)
// is not ours to end and never will be. One that is gone was reaped by
// someone else, which the waiter sees at once.
Refusal refusal(int code) {
  constexpr std::chrono::seconds kGonePatience(3);
  return {os::os_error_text(code), code == ESRCH ? kGonePatience : std::chrono::seconds(0)};
}

// The sidecar alone: processes it started are left alone.
StopResult request_end(Process& process) {
  if (::kill(process.pid, SIGTERM) != 0) return std::unexpected(refusal(errno));
  return {};
}

StopResult terminate(Process& process) {
  if (::kill(process.pid, SIGKILL) != 0) return std::unexpected(refusal(errno));
  return {};
}

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os::os_error_text(ec));
  return executable;
}

}  // namespace trellis::sidecar_os
