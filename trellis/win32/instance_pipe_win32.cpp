#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <algorithm>
#include <optional>

#include "trellis/win32/instance_pipe.h"

namespace trellis::win32 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kReceipt = '\x06';
constexpr DWORD kMaxMessage = 1 << 20;

// Waits for a second start's bytes and close at most this long, so that a
// stalled start cannot hold the first instance up.
constexpr auto kReadPatience = std::chrono::seconds(1);

// A pipe that fails to take a client for a reason of its own is asked
// again after this pause, so that a failure that persists does not keep a
// processor busy.
constexpr DWORD kRetryPause = 100;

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

  // Waits for a client; false when the listener stops first, the client
  // left before it was waited for (ERROR_NO_DATA) or the pipe fails.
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

bool stopping(HANDLE stop) { return ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

// One second start: its size, its bytes, then the receipt. The pipe is
// disconnected only once the other end has closed it, since disconnecting
// drops what it has not read yet.
void serve(PipeIo& io, HANDLE stop, const std::function<void(SecondStart)>& on_start) {
  const auto deadline = Clock::now() + kReadPatience;
  DWORD size = 0;
  if (!io.read_all(&size, sizeof size, deadline) || size > kMaxMessage) return;
  std::string bytes(size, '\0');
  if (!io.read_all(bytes.data(), size, deadline)) return;
  auto start = decode_second_start(bytes);
  if (!start) return;
  if (!io.write_all(&kReceipt, 1, deadline)) return;
  io.await_close(deadline);
  if (!stopping(stop)) on_start(std::move(*start));
}

}  // namespace

HANDLE create_instance_pipe(const std::wstring& name, const std::wstring& user, bool first) {
  // A pipe's default access list lets every local user open it, and so
  // hold its one instance or talk to the first instance. This one names
  // the user alone and takes nothing from elsewhere.
  const std::wstring access = L"D:P(A;;GA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const DWORD open =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  HANDLE pipe = ::CreateNamedPipeW(
      name.c_str(), open,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 4096, kMaxMessage, 0, &security);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  ::SetLastError(error);
  return pipe;
}

void serve_second_starts(HANDLE pipe, HANDLE stop,
                         const std::function<void(SecondStart)>& on_start) {
  PipeIo io(pipe, stop);
  while (!stopping(stop)) {
    if (io.connect())
      serve(io, stop, on_start);
    else if (::GetLastError() != ERROR_NO_DATA)
      ::WaitForSingleObject(stop, kRetryPause);
    // However the client's conversation ended, or if it left before there
    // was one, the pipe takes the next client only once this one is
    // dropped.
    ::DisconnectNamedPipe(pipe);
  }
  ::CloseHandle(pipe);
}

bool send_second_start(HANDLE pipe, const SecondStart& start, Clock::time_point deadline) {
  const std::string bytes = encode_second_start(start);
  const DWORD size = static_cast<DWORD>(bytes.size());
  char receipt = 0;
  PipeIo io(pipe, nullptr);
  return io.write_all(&size, sizeof size, deadline) && io.write_all(bytes.data(), size, deadline) &&
         io.read_all(&receipt, 1, deadline) && receipt == kReceipt;
}

}  // namespace trellis::win32
