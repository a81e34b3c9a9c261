// The sidecar's system calls on Windows: CreateProcessW with no console
// window, in a job that ends it (and nothing it starts) with this process;
// stop = TerminateProcess.
#include <windows.h>

#include <vector>

#include "os/error_text.h"
#include "trellis/plugins/sidecar_os.h"
#include "trellis/win32/command_line.h"
#include "trellis/win32/std_handles.h"
#include "trellis/win32/wide.h"

namespace trellis::sidecar_os {

namespace {

// Exit code of a sidecar ended by a stop.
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

// The process handle keeps the process id from being reused.
struct Process {
  Handle process;
  Handle stdin_write;
};

void ProcessDeleter::operator()(Process* process) const { delete process; }

namespace {

// The job that holds every sidecar of this process. Its handle is never
// closed: the system closes it when this process ends, however it ends, and
// the kill-on-close limit then ends the sidecars, so none outlives us. The
// processes a sidecar starts leave the job silently: they are the sidecar's
// to end, and they go on when this process and the sidecar have gone.
HANDLE sidecar_job() {
  static HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (h == nullptr) return h;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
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

// CreateProcessW with exactly the three pipe ends inherited, no console
// window, suspended until it is in the job (so it cannot outlive us by
// running before it is held).
std::expected<PROCESS_INFORMATION, std::string> create_process(const std::filesystem::path& program,
                                                               const std::wstring& environment,
                                                               HANDLE in, HANDLE out, HANDLE err) {
  std::wstring env = environment;
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  const bool created = win32::create_process_with_std_handles(
      program.native(), win32::command_line(program.native(), {}), flags, env.data(), in, out, err,
      info);
  const DWORD error = ::GetLastError();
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
  return info;
}

}  // namespace

std::expected<Started, std::string> start(
    const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& env) {
  auto in = make_pipe(0);
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe(1);
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe(1);
  if (!err) return std::unexpected(err.error());

  std::vector<std::pair<std::wstring, std::wstring>> overrides;
  for (const auto& [key, value] : env)
    overrides.emplace_back(win32::widen(key), win32::widen(value));
  const std::wstring environment = win32::environment_block(current_environment(), overrides);
  auto info =
      create_process(program, environment, in->read.value, out->write.value, err->write.value);
  if (!info) return std::unexpected(info.error());
  // Our copies of the child's ends must go, or its output never ends.
  auto process = ProcessPtr(new Process{Handle(info->hProcess), Handle(in->write.release())});
  return Started{std::move(process), static_cast<int>(info->dwProcessId),
                 reinterpret_cast<Stream>(out->read.release()),
                 reinterpret_cast<Stream>(err->read.release())};
}

std::expected<std::size_t, int> read(Stream stream, std::span<char> room) {
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(stream), room.data(), static_cast<DWORD>(room.size()),
                    &n, nullptr)) {
      // The writer's end closed: the stream has ended.
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;
      return std::unexpected(static_cast<int>(error));
    }
    // A write of nothing reads as nothing; the stream goes on.
    if (n > 0) return n;
  }
}

void close(Stream stream) { ::CloseHandle(reinterpret_cast<HANDLE>(stream)); }

void await_end(Process& process) { ::WaitForSingleObject(process.process.value, INFINITE); }

// Windows has exit codes only; a stopped sidecar has code 1.
SidecarEvent collect(Process& process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.process.value, &code))
    return {SidecarEvent::Error{win32::last_error_text()}};
  return {SidecarEvent::Terminated{static_cast<int>(code), std::nullopt}};
}

// Windows denies access to a process that is already on its way out, with
// the same code as to one that is not ours: every refusal leaves the process
// a few seconds to end by itself.
Refusal refusal(int code) {
  constexpr std::chrono::seconds kExitingPatience(3);
  return {os::os_error_text(code), kExitingPatience};
}

StopResult terminate(Process& process) {
  if (!::TerminateProcess(process.process.value, kKilledExitCode))
    return std::unexpected(refusal(static_cast<int>(::GetLastError())));
  return {};
}

// A console-less process has no polite request to end: it is terminated at
// once, and the grace of a stop has nothing to wait for.
StopResult request_end(Process& process) { return terminate(process); }

std::expected<std::filesystem::path, std::string> current_executable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD size =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::unexpected(win32::last_error_text());
    if (size < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), size));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace trellis::sidecar_os
