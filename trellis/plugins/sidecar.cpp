// The sidecar's event stream, stop and start-up, the same on every platform;
// the system calls are in sidecar_os.h's implementations.
#include "trellis/plugins/sidecar.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/error_text.h"
#include "os/path_text.h"
#include "trellis/plugins/line_cutter.h"
#include "trellis/plugins/sidecar_os.h"

namespace trellis {

// Shared by the handle and the waiter thread. The waiter marks the process
// as ended before anything else and collects its status only afterwards, so
// a stop, which acts only while `ended` is false under the lock, never
// reaches a process whose id has been given away.
struct SidecarWatch {
  sidecar_os::ProcessPtr process;  // kept while anyone holds the watch
  int pid = 0;
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  int streams_open = 2;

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

namespace sidecar_os {

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ThreadStarter start_thread = start_detached_thread;
StopStep ask_to_end = request_end;
StopStep force_end = terminate;

}  // namespace sidecar_os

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

void read_stream(const std::shared_ptr<SidecarWatch>& watch, sidecar_os::Stream stream,
                 bool is_stderr, const Output& output) {
  LineCutter cutter;
  std::optional<int> failure;
  for (;;) {
    auto n = sidecar_os::read(stream, cutter.space());
    if (!n) failure = n.error();
    if (!n || *n == 0) break;
    const auto lines = cutter.cut(*n);
    if (!lines.empty()) output->lines(is_stderr, lines);
  }
  if (auto rest = cutter.finish_in_place()) output->lines(is_stderr, std::span(&*rest, 1));
  if (failure) output->event({SidecarEvent::Error{os::os_error_text(*failure)}});
  sidecar_os::close(stream);
  watch->stream_done();
}

// An error waiting for the end also counts as the end, so a stop never
// waits for ever.
void watch_process(const std::shared_ptr<SidecarWatch>& watch, const Output& output) {
  sidecar_os::await_end(*watch->process);
  watch->mark_ended();
  watch->await_streams();
  output->event(sidecar_os::collect(*watch->process));
  output->closed();
}

// std::thread reports the C library's error number on every platform, which
// os_error_text reads by its category.
std::string thread_error_text(const std::system_error& e) { return os::os_error_text(e.code()); }

// Starts the waiter, then one reader per output stream. A program whose
// threads cannot all start is ended at once: nobody would drain a pipe it
// writes to, or its waiter would never report its end.
std::expected<void, std::string> start_threads(const std::shared_ptr<SidecarWatch>& watch,
                                               sidecar_os::Stream out, sidecar_os::Stream err,
                                               const Output& output) {
  try {
    sidecar_os::start_thread([watch, output] { watch_process(watch, output); });
  } catch (const std::system_error& e) {
    (void)sidecar_os::terminate(*watch->process);
    sidecar_os::close(out);
    sidecar_os::close(err);
    sidecar_os::await_end(*watch->process);
    sidecar_os::collect(*watch->process);
    watch->mark_ended();
    return std::unexpected(thread_error_text(e));
  }
  const sidecar_os::Stream streams[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    try {
      sidecar_os::start_thread([watch, stream = streams[i], is_stderr = i == 1, output] {
        read_stream(watch, stream, is_stderr, output);
      });
    } catch (const std::system_error& e) {
      for (int j = i; j < 2; ++j) {
        sidecar_os::close(streams[j]);
        watch->stream_done();
      }
      // The waiter reports the end and closes the output.
      (void)SidecarChild(watch).kill(std::chrono::milliseconds(0));
      return std::unexpected(thread_error_text(e));
    }
  }
  return {};
}

}  // namespace

std::string render_termination(const SidecarEvent::Terminated& t) {
  auto show = [](const std::optional<int>& v) { return v ? std::to_string(*v) : "none"; };
  return "Terminated { code: " + show(t.code) + ", signal: " + show(t.signal) + " }";
}

SidecarChild::SidecarChild(std::shared_ptr<SidecarWatch> watch) : watch_(std::move(watch)) {}

int SidecarChild::pid() const { return watch_->pid; }

// A refused request to end goes on to the forced end at once. A refused
// forced end leaves the process the time the refusal gives it to end by
// itself (none when it is not ours to end): the stop never waits for ever.
std::expected<void, std::string> SidecarChild::kill(std::chrono::milliseconds grace) const {
  std::unique_lock lock(watch_->mutex);
  const auto ended = [&] { return watch_->ended; };
  if (ended()) return {};
  const bool asked = sidecar_os::ask_to_end(*watch_->process).has_value();
  if (asked && watch_->cv.wait_for(lock, grace, ended)) return {};
  auto forced = sidecar_os::force_end(*watch_->process);
  if (forced) {
    watch_->cv.wait(lock, ended);
    return {};
  }
  if (watch_->cv.wait_for(lock, forced.error().ends_within, ended)) return {};
  return std::unexpected(std::move(forced.error().text));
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
  // A bare name would be looked up in the search path; a sidecar is always
  // this path.
  std::filesystem::path program = program_;
  if (program.filename() == program) program = std::filesystem::path(".") / program;
  auto started = sidecar_os::start(program, env_);
  if (!started) return std::unexpected(started.error());

  auto watch = std::make_shared<SidecarWatch>();
  watch->process = std::move(started->process);
  watch->pid = started->pid;
  if (auto threads = start_threads(watch, started->out, started->err, output); !threads) {
    return std::unexpected(threads.error());
  }
  return SidecarChild(std::move(watch));
}

namespace {
#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif
}  // namespace

std::expected<std::filesystem::path, std::string> sidecar_path_beside(
    const std::filesystem::path& executable, const std::string& name) {
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty() || !executable.has_filename()) {
    return std::unexpected("current executable path has no parent");
  }
  return folder / os::path_from_utf8(name + kExecutableSuffix);
}

std::expected<std::filesystem::path, std::string> sidecar_path(const std::string& name) {
  auto executable = sidecar_os::current_executable();
  if (!executable) return std::unexpected(executable.error());
  return sidecar_path_beside(*executable, name);
}

}  // namespace trellis
