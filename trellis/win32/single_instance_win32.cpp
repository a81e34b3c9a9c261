#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "os/path_text.h"
#include "trellis/win32/single_instance.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {

namespace {

constexpr char kReceipt = '\x06';
constexpr DWORD kMaxMessage = 1 << 20;

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  const std::wstring id = widen(identifier);
  return {L"Local\\" + id + L"-sim", L"\\\\.\\pipe\\" + id + L"-sip-" + std::to_wstring(session)};
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a second start's bytes and close at most this long, so that a
// stalled start cannot hold the first instance up.
constexpr auto kReadPatience = std::chrono::seconds(1);

struct Event {
  HANDLE value = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (value != nullptr) ::CloseHandle(value);
  }
};

// Pipe I/O that gives up at a deadline or once `stop` is set: every call
// on the pipe is overlapped, and a wait that ends early cancels it.
class PipeIo {
 public:
  PipeIo(HANDLE pipe, HANDLE stop) : pipe_(pipe), stop_(stop) {}

  // Waits for a client; false when the listener stops first or the pipe
  // fails.
  bool connect() {
    OVERLAPPED overlapped = fresh();
    if (::ConnectNamedPipe(pipe_, &overlapped)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;  // came before the call
    if (error != ERROR_IO_PENDING) return false;
    DWORD unused = 0;
    return finish(overlapped, unused, std::nullopt);
  }

  // Reads exactly `size` bytes.
  bool read_all(void* data, DWORD size, Clock::time_point deadline) {
    for (DWORD total = 0; total < size;) {
      DWORD got = 0;
      if (!read_some(static_cast<char*>(data) + total, size - total, got, deadline)) return false;
      total += got;
    }
    return true;
  }

  bool write_all(const void* data, DWORD size, Clock::time_point deadline) {
    for (DWORD total = 0; total < size;) {
      OVERLAPPED overlapped = fresh();
      DWORD put = 0;
      const BOOL done = ::WriteFile(pipe_, static_cast<const char*>(data) + total, size - total,
                                    nullptr, &overlapped);
      if (!done && ::GetLastError() != ERROR_IO_PENDING) return false;
      if (!finish(overlapped, put, deadline)) return false;
      total += put;
    }
    return true;
  }

  // Reads until the other end has closed the pipe; false when it has not
  // by the deadline.
  bool await_close(Clock::time_point deadline) {
    char rest[64];
    DWORD got = 0;
    while (read_some(rest, sizeof rest, got, deadline)) {
    }
    return ::GetLastError() == ERROR_BROKEN_PIPE;
  }

 private:
  OVERLAPPED fresh() {
    ::ResetEvent(done_.value);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done_.value;
    return overlapped;
  }

  bool read_some(char* data, DWORD size, DWORD& got, Clock::time_point deadline) {
    OVERLAPPED overlapped = fresh();
    const BOOL done = ::ReadFile(pipe_, data, size, nullptr, &overlapped);
    if (!done && ::GetLastError() != ERROR_IO_PENDING) return false;
    return finish(overlapped, got, deadline);
  }

  // Waits for the operation on `overlapped`; cancels it when the deadline
  // passes or `stop` is set first. The last error tells why it failed.
  bool finish(OVERLAPPED& overlapped, DWORD& count, std::optional<Clock::time_point> deadline) {
    DWORD wait = INFINITE;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
    }
    HANDLE events[2] = {done_.value, stop_};
    const DWORD woke = ::WaitForMultipleObjects(stop_ != nullptr ? 2 : 1, events, FALSE, wait);
    if (woke != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe_, &overlapped);
      ::GetOverlappedResult(pipe_, &overlapped, &count, TRUE);
      ::SetLastError(woke == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED);
      return false;
    }
    return ::GetOverlappedResult(pipe_, &overlapped, &count, FALSE);
  }

  HANDLE pipe_, stop_;
  Event done_;
};

}  // namespace

struct InstanceListener::Impl {
  HANDLE mutex = nullptr;
  std::wstring pipe_name;
  OnSecondStart on_start;
  Event stop;
  std::thread thread;

  ~Impl() {
    if (mutex != nullptr) ::CloseHandle(mutex);
  }

  HANDLE make_pipe(bool first) const {
    const DWORD open =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return ::CreateNamedPipeW(
        pipe_name.c_str(), open,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 4096, kMaxMessage, 0, nullptr);
  }

  bool stopping() const { return ::WaitForSingleObject(stop.value, 0) == WAIT_OBJECT_0; }

  // One second start: its size, its bytes, then the receipt. The pipe is
  // disconnected only once the other end has closed it, since disconnecting
  // drops what it has not read yet.
  void serve(PipeIo& io) {
    const auto deadline = Clock::now() + kReadPatience;
    DWORD size = 0;
    if (!io.read_all(&size, sizeof size, deadline) || size > kMaxMessage) return;
    std::string bytes(size, '\0');
    if (!io.read_all(bytes.data(), size, deadline)) return;
    auto start = decode_second_start(bytes);
    if (!start) return;
    if (!io.write_all(&kReceipt, 1, deadline)) return;
    io.await_close(deadline);
    if (!stopping()) on_start(std::move(*start));
  }

  void run(HANDLE pipe) {
    PipeIo io(pipe, stop.value);
    while (io.connect()) {
      serve(io);
      ::DisconnectNamedPipe(pipe);
    }
    ::CloseHandle(pipe);
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  ::SetEvent(impl_->stop.value);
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
  if (impl->stop.value == nullptr) return std::unexpected(last_error_text());
  HANDLE pipe = impl->make_pipe(true);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  try {
    impl->thread = std::thread([raw = impl.get(), pipe] { raw->run(pipe); });
  } catch (const std::system_error& e) {
    ::CloseHandle(pipe);
    return std::unexpected(e.code().message() + " (os error " + std::to_string(e.code().value()) +
                           ")");
  }
  return Claim{std::make_unique<InstanceListener>(std::move(impl))};
}

HandOver hand_over(const InstanceNames& names, const SecondStart& start,
                   std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (true) {
    pipe = ::CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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
  // A start of the user's may hand the foreground on; the first instance
  // can then bring its window forward.
  if (ULONG first = 0; ::GetNamedPipeServerProcessId(pipe, &first))
    ::AllowSetForegroundWindow(first);
  const std::string bytes = encode_second_start(start);
  const DWORD size = static_cast<DWORD>(bytes.size());
  char receipt = 0;
  PipeIo io(pipe, nullptr);
  const bool ok = io.write_all(&size, sizeof size, deadline) &&
                  io.write_all(bytes.data(), size, deadline) &&
                  io.read_all(&receipt, 1, deadline) && receipt == kReceipt;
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
