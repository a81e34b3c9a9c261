#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/error_text.h"
#include "trellis/plugins/line_cutter.h"
#include "trellis/plugins/sidecar.h"
#include "trellis/process.h"

namespace trellis {

// Shared by the handle and the waiter thread. The waiter marks the process
// as ended (without reaping it) before anything else, and reaps it only
// afterwards, so kill(), which signals only while `ended` is false under the
// lock, never signals a reaped (and possibly reused) process id.
struct SidecarWatch {
  int pid = -1;
  int stdin_fd = -1;  // kept open while anyone holds the watch
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  int streams_open = 2;

  ~SidecarWatch() {
    if (stdin_fd >= 0) ::close(stdin_fd);
  }
  void mark_ended() {
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_all();
  }
  void stream_done() {
    std::lock_guard lock(mutex);
    --streams_open;
    cv.notify_all();
  }
  void await_streams() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return streams_open == 0; });
  }
};

namespace {

using Output = std::shared_ptr<SidecarOutput>;

// The event stream as an output: one event per line. Once the consumer is
// gone the output is still drained, so the program never stalls on a full pipe.
class ChannelOutput final : public SidecarOutput {
 public:
  explicit ChannelOutput(Sender<SidecarEvent> sink) : sink_(std::move(sink)) {}
  void lines(bool is_stderr, std::span<const std::string_view> lines) override {
    for (std::string_view line : lines) {
      if (is_stderr) {
        deliver({SidecarEvent::Stderr{std::string(line)}});
      } else {
        deliver({SidecarEvent::Stdout{std::string(line)}});
      }
    }
  }
  void event(SidecarEvent event) override { deliver(std::move(event)); }
  void closed() override { sink_.close(); }

 private:
  void deliver(SidecarEvent event) {
    if (open_) open_ = sink_.send(std::move(event));
  }
  Sender<SidecarEvent> sink_;
  std::atomic<bool> open_ = true;
};

void read_stream(std::shared_ptr<SidecarWatch> watch, int fd, bool is_stderr, Output output) {
  LineCutter cutter;
  std::optional<int> failure;
  for (;;) {
    const std::span<char> room = cutter.space();
    ssize_t n = ::read(fd, room.data(), room.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    const auto lines = cutter.cut(static_cast<std::size_t>(n));
    if (!lines.empty()) output->lines(is_stderr, lines);
  }
  if (auto rest = cutter.finish_in_place()) output->lines(is_stderr, std::span(&*rest, 1));
  if (failure) output->event({SidecarEvent::Error{os::os_error_text(*failure)}});
  ::close(fd);
  watch->stream_done();
}

// Waits for the end without reaping; an error also counts as the end, so
// kill() never waits for ever.
void await_end(SidecarWatch& watch) {
  siginfo_t info{};
  while (::waitid(P_PID, watch.pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  watch.mark_ended();
}

SidecarEvent reap(int pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return {SidecarEvent::Error{os::os_error_text(errno)}};
  ExitStatus exit = decode_wait_status(status);
  return {SidecarEvent::Terminated{exit.code, exit.signal}};
}

void watch_process(std::shared_ptr<SidecarWatch> watch, Output output) {
  await_end(*watch);
  watch->await_streams();
  output->event(reap(watch->pid));
  output->closed();
}

// Starts the waiter, then one reader per output stream. A reader that cannot
// start leaves a pipe nobody drains, so the program is killed at once (the
// waiter then reaps it).
std::expected<void, std::string> start_threads(const std::shared_ptr<SidecarWatch>& watch,
                                               int out_fd, int err_fd, const Output& output) {
  try {
    std::thread(watch_process, watch, output).detach();
  } catch (const std::system_error& e) {
    ::kill(watch->pid, SIGKILL);
    ::close(out_fd);
    ::close(err_fd);
    reap(watch->pid);
    watch->mark_ended();
    return std::unexpected(os::os_error_text(e.code().value()));
  }
  int fds[2] = {out_fd, err_fd};
  for (int i = 0; i < 2; ++i) {
    try {
      std::thread(read_stream, watch, fds[i], i == 1, output).detach();
    } catch (const std::system_error& e) {
      for (int j = i; j < 2; ++j) {
        ::close(fds[j]);
        watch->stream_done();
      }
      SidecarChild(watch).kill(std::chrono::milliseconds(0));
      return std::unexpected(os::os_error_text(e.code().value()));
    }
  }
  return {};
}

}  // namespace

std::string render_termination(const SidecarEvent::Terminated& t) {
  auto show = [](const std::optional<int>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
  };
  return "TerminatedPayload { code: " + show(t.code) + ", signal: " + show(t.signal) + " }";
}

SidecarChild::SidecarChild(std::shared_ptr<SidecarWatch> watch) : watch_(std::move(watch)) {}

int SidecarChild::pid() const { return watch_->pid; }

std::expected<void, std::string> SidecarChild::kill(std::chrono::milliseconds grace) const {
  std::unique_lock lock(watch_->mutex);
  if (watch_->ended) return {};
  if (::kill(watch_->pid, SIGTERM) != 0) return std::unexpected(os::os_error_text(errno));
  if (!watch_->cv.wait_for(lock, grace, [&] { return watch_->ended; })) {
    if (::kill(watch_->pid, SIGKILL) != 0) return std::unexpected(os::os_error_text(errno));
    watch_->cv.wait(lock, [&] { return watch_->ended; });
  }
  return {};
}

SidecarCommand::SidecarCommand(std::filesystem::path program) : program_(std::move(program)) {}

SidecarCommand& SidecarCommand::env(std::string key, std::string value) {
  env_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::expected<std::pair<SidecarReceiver, SidecarChild>, std::string> SidecarCommand::spawn() const {
  auto [sink, receiver] = make_channel<SidecarEvent>();
  auto child = spawn(std::make_shared<ChannelOutput>(std::move(sink)));
  if (!child) return std::unexpected(child.error());
  return std::pair{std::move(receiver), std::move(*child)};
}

std::expected<SidecarChild, std::string> SidecarCommand::spawn(
    std::shared_ptr<SidecarOutput> output) const {
  ProcessOptions options{.program = program_.string(),
                         .in = Stdio::Pipe,
                         .out = Stdio::Pipe,
                         .err = Stdio::Pipe,
                         .env = env_,
                         .own_process_group = true,
                         .die_with_parent = true};
  // A bare name would be looked up in PATH; a sidecar is always this path.
  if (program_.filename() == program_) options.program = "./" + options.program;
  auto process = spawn_process(options);
  if (!process) return std::unexpected(process.error().text());

  auto watch = std::make_shared<SidecarWatch>();
  watch->pid = process->pid();
  watch->stdin_fd = process->take_stdin_fd();
  int out_fd = process->take_stdout_fd(), err_fd = process->take_stderr_fd();
  if (auto started = start_threads(watch, out_fd, err_fd, output); !started) {
    return std::unexpected(started.error());
  }
  return SidecarChild(std::move(watch));
}

}  // namespace trellis
