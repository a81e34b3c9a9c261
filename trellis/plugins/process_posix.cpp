/*
 * Handles child processes on POSIX: decoding wait statuses, reading a descriptor to its end, and a
 * Process handle that owns the child's pid, its three pipe ends and its cached exit status. Once
 * wait or try_wait has reaped the child, the status is kept. Later waits then answer it without
 * calling waitpid again, and kill does nothing.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trellis/process.h"

namespace trellis {

ExitStatus decode_wait_status(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  // A status that shows neither an exit nor a killing signal, such as a stopped child, gives an
  // empty ExitStatus.
  return {};
}

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Skips a descriptor that is open, and also one whose check failed for a reason other than
    // EBADF.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Lands on the lowest free descriptor: this one, as the lower ones are open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::expected<std::string, OsError> read_to_end(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      return std::unexpected(OsError{errno});
    }
  }
}

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close_all();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    status_ = other.status_;
  }
  return *this;
}

Process::~Process() { close_all(); }

void Process::close_all() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Process::close_stdin() { close_fd(in_); }

std::expected<std::optional<ExitStatus>, OsError> Process::try_wait() {
  // A cached status answers without waitpid, because the child has already been reaped and its pid
  // may now belong to another process.
  if (status_) return status_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(OsError{errno});
  // Zero from WNOHANG means the child has not exited yet.
  if (rc == 0) return std::optional<ExitStatus>{};
  status_ = decode_wait_status(status);
  return status_;
}

std::expected<ExitStatus, OsError> Process::wait() {
  if (status_) return *status_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(OsError{errno});
  status_ = decode_wait_status(status);
  return *status_;
}

std::expected<void, OsError> Process::kill(int signal) {
  if (status_) return {};
  if (::kill(pid_, signal) != 0) return std::unexpected(OsError{errno});
  return {};
}

std::expected<std::string, OsError> Process::read_stdout_to_end() {
  if (out_ < 0) return std::unexpected(OsError{EBADF});
  auto text = read_to_end(out_);
  // The pipe is closed whether the read succeeded or failed, so a second call answers EBADF.
  close_fd(out_);
  return text;
}

}  // namespace trellis
