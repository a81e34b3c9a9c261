#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "trellis/win32/single_instance.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {

namespace {

constexpr char kReceipt = '\x06';
constexpr DWORD kMaxMessage = 1 << 20;

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  std::string bytes = start.cwd;
  bytes.push_back('\0');
  for (const auto& arg : start.args) {
    bytes += arg;
    bytes.push_back('\0');
  }
  return bytes;
}

std::optional<SecondStart> decode_second_start(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  SecondStart start;
  std::size_t pos = bytes.find('\0');
  start.cwd = bytes.substr(0, pos);
  for (++pos; pos < bytes.size();) {
    const std::size_t end = bytes.find('\0', pos);
    start.args.emplace_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  return start;
}

InstanceNames instance_names(std::string_view identifier) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  const std::wstring id = widen(identifier);
  return {L"Local\\" + id + L"-sim", L"\\\\.\\pipe\\" + id + L"-sip-" + std::to_wstring(session)};
}

struct InstanceListener::Impl {
  HANDLE mutex = nullptr;
  std::wstring pipe_name;
  OnSecondStart on_start;
  std::atomic<bool> stopping{false};
  std::thread thread;

  ~Impl() {
    if (mutex != nullptr) ::CloseHandle(mutex);
  }

  HANDLE make_pipe(bool first) const {
    const DWORD open = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return ::CreateNamedPipeW(pipe_name.c_str(), open,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                  PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, 4096, kMaxMessage, 0, nullptr);
  }

  // Reads exactly `size` bytes.
  static bool read_all(HANDLE pipe, void* data, DWORD size) {
    DWORD got = 0, total = 0;
    while (total < size &&
           ::ReadFile(pipe, static_cast<char*>(data) + total, size - total, &got, nullptr))
      total += got;
    return total == size;
  }

  // One second start: its size, its bytes, then the receipt. The pipe is
  // disconnected only once the other end has closed it, since disconnecting
  // drops what it has not read yet.
  void serve(HANDLE pipe) {
    DWORD size = 0;
    if (!read_all(pipe, &size, sizeof size) || size > kMaxMessage) return;
    std::string bytes(size, '\0');
    if (!read_all(pipe, bytes.data(), size)) return;
    auto start = decode_second_start(bytes);
    if (!start) return;
    DWORD written = 0;
    ::WriteFile(pipe, &kReceipt, 1, &written, nullptr);
    char rest;
    while (::ReadFile(pipe, &rest, 1, &written, nullptr)) {
    }
    if (!stopping) on_start(std::move(*start));
  }

  void run(HANDLE pipe) {
    while (true) {
      const bool connected =
          ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
      if (stopping) break;
      if (connected) serve(pipe);
      ::DisconnectNamedPipe(pipe);
    }
    ::CloseHandle(pipe);
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  impl_->stopping = true;
  // Wakes the listener out of ConnectNamedPipe.
  HANDLE wake = ::CreateFileW(impl_->pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (wake != INVALID_HANDLE_VALUE) ::CloseHandle(wake);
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
  impl->pipe_name = names.pipe;
  impl->on_start = std::move(on_start);
  HANDLE pipe = impl->make_pipe(true);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  impl->thread = std::thread([raw = impl.get(), pipe] { raw->run(pipe); });
  return Claim{std::make_unique<InstanceListener>(std::move(impl))};
}

HandOver hand_over(const InstanceNames& names, const SecondStart& start,
                   std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (true) {
    pipe = ::CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return HandOver::NoAnswer;
    // Busy: every instance of the pipe serves another start; not there yet:
    // the first instance is still creating it.
    if (::GetLastError() == ERROR_PIPE_BUSY)
      ::WaitNamedPipeW(names.pipe.c_str(), static_cast<DWORD>(left.count()));
    else
      ::Sleep(20);
  }
  const std::string bytes = encode_second_start(start);
  const DWORD size = static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  char receipt = 0;
  DWORD got = 0;
  const bool ok = ::WriteFile(pipe, &size, sizeof size, &written, nullptr) &&
                  ::WriteFile(pipe, bytes.data(), size, &written, nullptr) &&
                  ::ReadFile(pipe, &receipt, 1, &got, nullptr) && got == 1 && receipt == kReceipt;
  ::CloseHandle(pipe);
  return ok ? HandOver::Received : HandOver::NoAnswer;
}

SecondStart this_start() {
  SecondStart start;
  int count = 0;
  if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) start.args.push_back(narrow(args[i]));
    ::LocalFree(args);
  }
  std::error_code error;
  start.cwd = narrow(std::filesystem::current_path(error).native());
  return start;
}

}  // namespace trellis::win32
