#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "os/error_text.h"
#include "os/path_text.h"
#include "trellis/win32/instance_pipe.h"
#include "trellis/win32/single_instance.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {

InstanceNames instance_names(std::string_view identifier, std::wstring_view user,
                             unsigned long session) {
  const std::wstring id = widen(identifier);
  const std::wstring sid(user);
  return {L"Local\\" + id + L"-sim-" + sid,
          L"\\\\.\\pipe\\" + id + L"-sip-" + sid + L"-" + std::to_wstring(session), sid};
}

std::expected<InstanceNames, std::string> instance_names(std::string_view identifier) {
  auto user = current_user_sid();
  if (!user) return std::unexpected(user.error());
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return instance_names(identifier, *user, session);
}

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct InstanceListener::Impl {
  HANDLE mutex = nullptr;
  OnSecondStart on_start;
  HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;

  ~Impl() {
    if (stop != nullptr) ::CloseHandle(stop);
    if (mutex != nullptr) ::CloseHandle(mutex);
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  ::SetEvent(impl_->stop);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<Claim, std::string> claim_first(const InstanceNames& names,
                                              InstanceListener::OnSecondStart on_start) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  if (mutex == nullptr) return std::unexpected(last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Claim{};
  }
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->mutex = mutex;
  impl->on_start = std::move(on_start);
  if (impl->stop == nullptr) return std::unexpected(last_error_text());
  HANDLE pipe = create_instance_pipe(names.pipe, names.user, true);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  try {
    impl->thread = std::thread(
        [raw = impl.get(), pipe] { serve_second_starts(pipe, raw->stop, raw->on_start); });
  } catch (const std::system_error& e) {
    ::CloseHandle(pipe);
    return std::unexpected(os::os_error_text(e.code()));
  }
  return Claim{std::make_unique<InstanceListener>(std::move(impl))};
}

HandOver hand_over(const InstanceNames& names, const SecondStart& start,
                   std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (true) {
    // Identification only: whoever serves the pipe may learn who we are,
    // but cannot act as us.
    pipe = ::CreateFileW(
        names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return HandOver::NoAnswer;
    // Busy: the first instance serves another start; not there yet: it is
    // still creating the pipe.
    if (::GetLastError() == ERROR_PIPE_BUSY)
      ::WaitNamedPipeW(names.pipe.c_str(), static_cast<DWORD>(left.count()));
    else
      ::Sleep(20);
  }
  // Anyone may have made a pipe of this name before the first instance
  // did; only a server of the user's own gets the foreground and the
  // start. A start of the user's may hand the foreground on; the first
  // instance can then bring its window forward.
  const auto first = pipe_server_of(pipe, names.user);
  if (first) ::AllowSetForegroundWindow(*first);
  const bool ok = first && send_second_start(pipe, start, deadline);
  ::CloseHandle(pipe);
  return ok ? HandOver::Received : HandOver::NoAnswer;
}

SecondStart this_start() {
  SecondStart start;
  int count = 0;
  if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) start.args.push_back(narrow(args[i]));
    ::LocalFree(args);
  }
  std::error_code error;
  start.cwd = os::path_to_utf8(std::filesystem::current_path(error));
  return start;
}

}  // namespace trellis::win32
