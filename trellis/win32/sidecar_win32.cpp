#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/error_text.h"
#include "trellis/plugins/line_cutter.h"
#include "trellis/plugins/sidecar.h"
#include "trellis/win32/command_line.h"
#include "trellis/win32/wide.h"

namespace trellis {

namespace {

// Exit code of a sidecar ended by kill().
constexpr UINT kKilledExitCode = 1;

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(Handle&& other) noexcept : value(other.release()) {}
  Handle& operator=(Handle&&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
    value = h;
  }
  HANDLE release() { return std::exchange(value, nullptr); }
};

}  // namespace

// Shared by the handle and the waiter thread. The process handle stays open
// while anyone holds the watch, so the process id cannot be reused meanwhile.
struct SidecarWatch {
  Handle process;
  Handle stdin_write;  // kept open while anyone holds the watch
  DWORD pid = 0;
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

namespace {

using Sink = Sender<SidecarEvent>;

struct Delivery {
  Sink sink;
  bool open = true;
  void operator()(SidecarEvent event) {
    if (open) open = sink.send(std::move(event));
  }
};

SidecarEvent line_event(bool is_stderr, std::string line) {
  if (is_stderr) return {SidecarEvent::Stderr{std::move(line)}};
  return {SidecarEvent::Stdout{std::move(line)}};
}

void read_stream(std::shared_ptr<SidecarWatch> watch, HANDLE pipe, bool is_stderr, Sink sink) {
  Delivery deliver{std::move(sink)};
  LineCutter cutter;
  char buf[8192];
  std::optional<DWORD> failure;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, sizeof buf, &n, nullptr)) {
      // The writer's end closed: the stream has ended.
      if (const DWORD error = ::GetLastError(); error != ERROR_BROKEN_PIPE) failure = error;
      break;
    }
    if (n == 0) continue;
    for (auto& line : cutter.feed({buf, n})) deliver(line_event(is_stderr, std::move(line)));
  }
  if (auto rest = cutter.finish()) deliver(line_event(is_stderr, std::move(*rest)));
  if (failure) deliver({SidecarEvent::Error{os::os_error_text(static_cast<int>(*failure))}});
  ::CloseHandle(pipe);
  watch->stream_done();
}

SidecarEvent exit_event(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return {SidecarEvent::Error{win32::last_error_text()}};
  return {SidecarEvent::Terminated{static_cast<int>(code), std::nullopt}};
}

void watch_process(std::shared_ptr<SidecarWatch> watch, Sink sink) {
  ::WaitForSingleObject(watch->process.value, INFINITE);
  watch->mark_ended();
  watch->await_streams();
  Delivery{std::move(sink)}(exit_event(watch->process.value));
}

// The job that holds every sidecar of this process. Its handle is never
// closed: the system closes it when this process ends, however it ends, and
// the kill-on-close limit then ends the sidecars, so none outlives us.
HANDLE sidecar_job() {
  static HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (h == nullptr) return h;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      ::CloseHandle(h);
      return HANDLE{nullptr};
    }
    return h;
  }();
  return job;
}

struct Pipe {
  Handle read, write;
};

// A pipe whose `child_end` (0 read, 1 write) the child may inherit.
std::expected<Pipe, std::string> make_pipe(int child_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 0)) return std::unexpected(win32::last_error_text());
  HANDLE ours = child_end == 0 ? w : r;
  ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return Pipe{Handle(r), Handle(w)};
}

std::vector<std::wstring> current_environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* p = block; *p != L'\0'; p += entries.back().size() + 1)
    entries.emplace_back(p);
  ::FreeEnvironmentStringsW(block);
  return entries;
}

struct Started {
  Handle process;
  DWORD pid = 0;
};

// CreateProcessW with exactly the three pipe ends inherited, no console
// window, suspended until it is in the job (so nothing it starts escapes).
std::expected<Started, std::string> create_process(const std::filesystem::path& program,
                                                   const std::wstring& environment, HANDLE in,
                                                   HANDLE out, HANDLE err) {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return std::unexpected(win32::last_error_text());
  HANDLE inherited[3] = {in, out, err};
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;

  std::wstring line = win32::command_line(program.native(), {});
  std::wstring env = environment;
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                      EXTENDED_STARTUPINFO_PRESENT;
  const BOOL created = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        env.data(), nullptr, &startup.StartupInfo, &info);
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return std::unexpected(os::os_error_text(static_cast<int>(error)));
  Handle thread(info.hThread);
  if (HANDLE job = sidecar_job();
      job == nullptr || !::AssignProcessToJobObject(job, info.hProcess)) {
    const std::string text = win32::last_error_text();
    ::TerminateProcess(info.hProcess, kKilledExitCode);
    ::CloseHandle(info.hProcess);
    return std::unexpected(text);
  }
  ::ResumeThread(thread.value);
  return Started{Handle(info.hProcess), info.dwProcessId};
}

}  // namespace

std::string render_termination(const SidecarEvent::Terminated& t) {
  auto show = [](const std::optional<int>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
  };
  return "TerminatedPayload { code: " + show(t.code) + ", signal: " + show(t.signal) + " }";
}

SidecarChild::SidecarChild(std::shared_ptr<SidecarWatch> watch) : watch_(std::move(watch)) {}

int SidecarChild::pid() const { return static_cast<int>(watch_->pid); }

// Windows has no polite request to a console-less process: the sidecar is
// terminated at once with exit code 1, and `grace` has nothing to wait for.
std::expected<void, std::string> SidecarChild::kill(std::chrono::milliseconds) const {
  std::unique_lock lock(watch_->mutex);
  if (watch_->ended) return {};
  if (!::TerminateProcess(watch_->process.value, kKilledExitCode)) {
    const DWORD error = ::GetLastError();
    // Access is denied once the process is on its way out; that is an end.
    if (::WaitForSingleObject(watch_->process.value, 0) != WAIT_OBJECT_0)
      return std::unexpected(os::os_error_text(static_cast<int>(error)));
  }
  watch_->cv.wait(lock, [&] { return watch_->ended; });
  return {};
}

SidecarCommand::SidecarCommand(std::filesystem::path program) : program_(std::move(program)) {}

SidecarCommand& SidecarCommand::env(std::string key, std::string value) {
  env_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::expected<std::pair<SidecarReceiver, SidecarChild>, std::string> SidecarCommand::spawn() const {
  auto in = make_pipe(0);
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe(1);
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe(1);
  if (!err) return std::unexpected(err.error());

  std::vector<std::pair<std::wstring, std::wstring>> overrides;
  for (const auto& [key, value] : env_)
    overrides.emplace_back(win32::widen(key), win32::widen(value));
  const std::wstring environment = win32::environment_block(current_environment(), overrides);
  // A bare name would be looked up in the search path; a sidecar is always
  // this path.
  std::filesystem::path program = program_;
  if (program.filename() == program) program = std::filesystem::path(L".") / program;
  auto started =
      create_process(program, environment, in->read.value, out->write.value, err->write.value);
  if (!started) return std::unexpected(started.error());
  // Our copies of the child's ends must go, or the streams never end.
  in->read.reset();
  out->write.reset();
  err->write.reset();

  auto watch = std::make_shared<SidecarWatch>();
  watch->process.reset(started->process.release());
  watch->pid = started->pid;
  watch->stdin_write.reset(in->write.release());
  auto [sink, receiver] = make_channel<SidecarEvent>();
  std::thread(watch_process, watch, sink).detach();
  std::thread(read_stream, watch, out->read.release(), false, sink).detach();
  std::thread(read_stream, watch, err->read.release(), true, sink).detach();
  return std::pair{std::move(receiver), SidecarChild(std::move(watch))};
}

}  // namespace trellis
