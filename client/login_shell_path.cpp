#include "client/login_shell_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "client/path_list.h"
#include "client/utf8_lossy.h"
#ifdef _WIN32
#include "trellis/win32/command_line.h"
#include "trellis/win32/std_handles.h"
#include "trellis/win32/wide.h"
#else
#include "trellis/process.h"
#endif

namespace norva::client {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kMarker = "__NORVA_PATH__";
constexpr auto kPollPause = 25ms;
constexpr long kLimitWholeSeconds = 2;  // must be exceeded: the shell gets 3 s

// Unicode White_Space, UTF-8 encoded.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::string_view trim_white_space(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view ws : kWhiteSpace) {
      if (text.starts_with(ws)) text.remove_prefix(ws.size()), trimmed = true;
      if (text.ends_with(ws)) text.remove_suffix(ws.size()), trimmed = true;
    }
  }
  return text;
}

bool past_limit(SteadyClock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - start);
  return elapsed.count() > kLimitWholeSeconds;
}

#ifdef _WIN32
struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (h) ::CloseHandle(h);
  }
};

enum class Drain { Open, Ended, Failed };

// Appends what the pipe holds now without waiting for more.
Drain drain(HANDLE pipe, std::string& out) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? Drain::Ended : Drain::Failed;
    }
    if (available == 0) return Drain::Open;
    std::string buffer(available, '\0');
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer.data(), available, &n, nullptr)) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? Drain::Ended : Drain::Failed;
    }
    out.append(buffer.data(), n);
  }
}

// Drains until end of stream. A process that the shell's start-up files left
// running may hold the pipe open; it is not waited for past the limit.
bool drain_to_end(HANDLE pipe, std::string& out, SteadyClock::time_point start) {
  for (;;) {
    const Drain state = drain(pipe, out);
    if (state != Drain::Open) return state == Drain::Ended;
    if (past_limit(start)) return true;
    std::this_thread::sleep_for(kPollPause);
  }
}

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The shell as a full path with its drive, when a file is there. Any other
// name ("/bin/sh" among them) would be looked up on the current drive, in the
// current folder or along the search path, where another local user may have
// put a program of that name; such a SHELL gives no login PATH.
std::optional<std::wstring> shell_program(const std::string& shell) {
  const std::wstring path = trellis::win32::widen(shell);
  if (path.size() < 4 || !is_drive_letter(path[0]) || path[1] != L':' ||
      (path[2] != L'\\' && path[2] != L'/')) {
    return std::nullopt;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return path;
}

HANDLE open_null(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

// Starts the shell with its output into a pipe; false when it cannot start.
bool start_shell(const std::string& shell, OwnedHandle& process, OwnedHandle& output) {
  const auto program = shell_program(shell);
  if (!program) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  OwnedHandle out_read(read_end), out_write(write_end);
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // A handle of its own per stream: the inherit list may not name one twice.
  OwnedHandle null_in(open_null(GENERIC_READ)), null_err(open_null(GENERIC_WRITE));
  if (!null_in.h || !null_err.h) return false;
  std::wstring command = trellis::win32::command_line(
      *program,
      {L"-ilc", trellis::win32::widen("printf '%s' \"" + std::string(kMarker) + "$PATH\"")});
  PROCESS_INFORMATION info{};
  // Exactly that program, with its three standard handles and no other.
  if (!trellis::win32::create_process_with_std_handles(*program, std::move(command), 0, nullptr,
                                                       null_in.h, write_end, null_err.h, info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  process.h = info.hProcess;
  output.h = std::exchange(out_read.h, nullptr);
  return true;  // the shell now holds the only write end
}

// The shell's whole output when it ended with status 0 within the limit.
std::optional<std::string> wait_for_shell(HANDLE process, HANDLE pipe,
                                          SteadyClock::time_point start) {
  // The pipe is drained while the shell runs, so a chatty shell cannot fill
  // it and stall until the limit.
  std::string output;
  for (;;) {
    const DWORD state = ::WaitForSingleObject(process, 0);
    if (state == WAIT_FAILED) return std::nullopt;  // not stopped: its handles are just released
    if (state == WAIT_OBJECT_0) {
      DWORD code = 1;
      if (!drain_to_end(pipe, output, start) || !::GetExitCodeProcess(process, &code) ||
          code != 0) {
        return std::nullopt;
      }
      return output;
    }
    if (past_limit(start)) {
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, INFINITE);
      return std::nullopt;
    }
    if (drain(pipe, output) == Drain::Failed) return std::nullopt;
    std::this_thread::sleep_for(kPollPause);
  }
}
#else
enum class Drain { Open, Ended, Failed };

// Appends what the pipe holds now without waiting for more.
Drain drain(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return Drain::Ended;
    } else if (errno == EAGAIN) {
      return Drain::Open;
    } else if (errno != EINTR) {
      return Drain::Failed;
    }
  }
}

// Drains until end of stream. A process that the shell's start-up files left
// running may hold the pipe open; it is not waited for past the limit.
bool drain_to_end(int fd, std::string& out, SteadyClock::time_point start) {
  for (;;) {
    const Drain state = drain(fd, out);
    if (state != Drain::Open) return state == Drain::Ended;
    if (past_limit(start)) return true;
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(kPollPause.count()));
  }
}

// The shell's whole output when it ended with status 0 within the limit.
std::optional<std::string> wait_for_shell(trellis::Process& process,
                                          SteadyClock::time_point start) {
  const int fd = process.stdout_fd();
  // The pipe is drained while the shell runs, so a chatty shell cannot fill
  // it and stall until the limit.
  std::string output;
  for (;;) {
    auto status = process.try_wait();
    if (!status) return std::nullopt;  // not stopped: its handles are just released
    if (*status) {
      if (!drain_to_end(fd, output, start) || !(*status)->success()) return std::nullopt;
      return output;
    }
    if (past_limit(start)) {
      (void)process.kill(SIGKILL);
      (void)process.wait();
      return std::nullopt;
    }
    if (drain(fd, output) == Drain::Failed) return std::nullopt;
    std::this_thread::sleep_for(kPollPause);
  }
}

#endif

}  // namespace

std::optional<std::string> extract_login_path(std::string_view output) {
  const std::string text = decode_utf8_lossy(output);
  const std::size_t marker = text.rfind(kMarker);
  if (marker == std::string::npos) return std::nullopt;
  const std::string_view rest =
      trim_white_space(std::string_view(text).substr(marker + kMarker.size()));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

#ifdef _WIN32
struct LoginShellProbe::Shell {
  OwnedHandle process, output;
};
#endif

LoginShellProbe LoginShellProbe::start(const os::Environment& env) {
  LoginShellProbe probe;
  probe.current_ = env.get("PATH").value_or("");
  std::string shell = env.get("SHELL").value_or("");
  if (shell.empty()) shell = "/bin/sh";
#ifdef _WIN32
  auto started = std::make_shared<Shell>();
  if (start_shell(shell, started->process, started->output)) {
    probe.start_ = SteadyClock::now();
    probe.shell_ = std::move(started);
  }
#else
  trellis::ProcessOptions options;
  options.program = shell;
  options.args = {"-ilc", "printf '%s' \"" + std::string(kMarker) + "$PATH\""};
  options.in = options.err = trellis::Stdio::Null;
  options.out = trellis::Stdio::Pipe;
  if (auto process = trellis::spawn_process(options)) {
    probe.start_ = SteadyClock::now();
    const int fd = process->stdout_fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    probe.shell_ = std::move(*process);
  }
#endif
  return probe;
}

std::optional<std::string> LoginShellProbe::finish() && {
  std::optional<std::string> login;
  if (shell_) {
#ifdef _WIN32
    auto output = wait_for_shell(shell_->process.h, shell_->output.h, start_);
#else
    auto output = wait_for_shell(*shell_, start_);
#endif
    if (output) login = extract_login_path(*output);
  }
  return merge_path_lists(login, current_, platform_path_rules());
}

std::optional<std::string> login_shell_path(const os::Environment& env) {
  return LoginShellProbe::start(env).finish();
}

}  // namespace norva::client
