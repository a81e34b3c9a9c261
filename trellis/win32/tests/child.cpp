#include "trellis/win32/tests/child.h"

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "trellis/app.h"
#include "trellis/plugins/sidecar.h"
#include "trellis/plugins/single_instance.h"
#include "trellis/testing/test_backend.h"
#include "trellis/tests/fixture.h"
#include "trellis/win32/command_line.h"
#include "trellis/win32/single_instance.h"
#include "trellis/win32/wide.h"

namespace trellis::win32::testing {

namespace {

void say(FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// TRELLIS_CHILD=lines: reports whether it has a console window and the
// NORVA_BIND it was given, writes lines on both streams, ends with 7.
// TRELLIS_CHILD=late-touch: creates the file TRELLIS_TOUCH names after
// 300 ms, then ends.
// TRELLIS_CHILD=parent: starts this program with "--await-release" and
// TRELLIS_RELEASE, writes its process id, then waits until it is ended.
// TRELLIS_CHILD=hang: waits until it is ended.
std::optional<int> sidecar_child() {
  const char* mode = std::getenv("TRELLIS_CHILD");
  if (mode == nullptr) return std::nullopt;
  if (std::string_view(mode) == "parent") {
    const char* release = std::getenv("TRELLIS_RELEASE");
    std::wstring line =
        command_line(self_path().native(), {L"--await-release", widen(release ? release : "")});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self_path().c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
      return 3;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    say(stdout, std::to_string(info.dwProcessId) + "\n");
    ::Sleep(INFINITE);
    return 0;
  }
  if (std::string_view(mode) == "lines") {
    // Bytes as written: no CR put before each LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    say(stdout, ::GetConsoleWindow() == nullptr ? "console:none\n" : "console:window\n");
    const char* bind = std::getenv("NORVA_BIND");
    say(stdout, std::string("bind:") + (bind ? bind : "<unset>") + "\n");
    say(stdout, "a\nb\r\n");
    say(stderr, "e\n");
    say(stdout, "no end");
    return 7;
  }
  if (std::string_view(mode) == "late-touch") {
    ::Sleep(300);
    if (FILE* file = std::fopen(std::getenv("TRELLIS_TOUCH"), "w")) std::fclose(file);
    return 0;
  }
  ::Sleep(INFINITE);
  return 0;
}

// --client RELEASE: starts a "parent" sidecar, writes its process id and
// then that of the process the sidecar started, then waits until it is
// ended itself.
int client_child(const std::string& release) {
  auto spawned = SidecarCommand(self_path())
                     .env("TRELLIS_CHILD", "parent")
                     .env("TRELLIS_RELEASE", release)
                     .spawn();
  if (!spawned) {
    say(stdout, "error:" + spawned.error() + "\n");
    return 2;
  }
  say(stdout, std::to_string(spawned->second.pid()) + "\n");
  while (auto event = spawned->first.recv_blocking()) {
    if (auto* out = std::get_if<SidecarEvent::Stdout>(&event->value)) {
      say(stdout, out->line.substr(0, out->line.find_first_of("\r\n")) + "\n");
      break;
    }
  }
  ::Sleep(INFINITE);
  return 0;
}

// --await-release NAME: waits for the event NAME, then ends with
// kReleasedExitCode; an end forced on it before gives another code.
int await_release_child(const std::string& name) {
  HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, widen(name).c_str());
  if (release == nullptr) return 3;
  ::WaitForSingleObject(release, INFINITE);
  return kReleasedExitCode;
}

// --instance ID ARGS...: the first start writes "first", then "got
// CWD|ARG|..." for the first second start, and ends with 0; a second start
// hands over and writes "handed" or "not handed".
int instance_child(const std::string& id) {
  const auto names = instance_names(id);
  if (!names) {
    say(stdout, "error:" + names.error() + "\n");
    return 2;
  }
  HANDLE got = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto claim = claim_first(*names, [&](SecondStart start) {
    std::string line = "got " + start.cwd;
    for (const auto& arg : start.args) line += "|" + arg;
    say(stdout, line + "\n");
    ::SetEvent(got);
  });
  if (!claim) {
    say(stdout, "error:" + claim.error() + "\n");
    return 2;
  }
  if (!claim->first) {
    const auto result = hand_over(*names, this_start(), std::chrono::seconds(30));
    say(stdout, result == HandOver::Received ? "handed\n" : "not handed\n");
    return 0;
  }
  say(stdout, "first\n");
  ::WaitForSingleObject(got, INFINITE);
  return 0;
}

// --app-instance ID ARGS...: an application with the single-instance
// plug-in on the test backend. The first start writes "first", then
// "THREAD CWD|ARG|..." per second start (THREAD is "main" when the callback
// ran on the main thread); a second start ends while it is being built.
int app_instance_child(const std::string& id) {
  auto backend = std::make_shared<trellis::testing::TestBackend>(std::chrono::seconds(60));
  AppContext context = trellis::test::test_context({});
  context.settings.identifier = id;
  auto app = Builder()
                 .backend(backend)
                 .plugin(single_instance_plugin(
                     [backend](AppHandle&, std::vector<std::string> args, std::string cwd) {
                       std::string line = (backend->on_main_thread() ? "main " : "other ") + cwd;
                       for (const std::string& arg : args) line += "|" + arg;
                       say(stdout, line + "\n");
                     }))
                 .build(std::move(context));
  if (!app) return 124;
  say(stdout, "first\n");
  return app->run_until_exit({});
}

}  // namespace

std::optional<int> run_child(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--instance") return instance_child(argv[2]);
  if (argc > 2 && std::string_view(argv[1]) == "--app-instance") return app_instance_child(argv[2]);
  if (argc > 2 && std::string_view(argv[1]) == "--client") return client_child(argv[2]);
  if (argc > 2 && std::string_view(argv[1]) == "--await-release")
    return await_release_child(argv[2]);
  return sidecar_child();
}

std::filesystem::path self_path() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD size = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::wstring(buffer, size);
}

Child::Child(const std::vector<std::wstring>& args, const std::filesystem::path& cwd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return;
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = command_line(self_path().native(), args);
  PROCESS_INFORMATION info{};
  if (::CreateProcessW(self_path().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    out_ = read;
  } else {
    ::CloseHandle(read);
  }
  ::CloseHandle(write);
}

Child::~Child() {
  if (process_ != nullptr) {
    ::TerminateProcess(process_, 9);
    ::CloseHandle(process_);
  }
  if (out_ != nullptr) ::CloseHandle(out_);
}

std::optional<std::string> Child::read_line() {
  while (true) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[512];
    DWORD got = 0;
    if (!::ReadFile(out_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
    buffer_.append(chunk, got);
  }
}

DWORD Child::wait() {
  ::WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

HWND find_own_window(const std::function<bool(HWND)>& pick) {
  struct Search {
    const std::function<bool(HWND)>* pick;
    HWND found = nullptr;
  } search{&pick};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid != ::GetCurrentProcessId() || !(*s->pick)(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND await_window(const wchar_t* class_name, int seconds, const std::function<bool(HWND)>& pick) {
  auto wanted = [&](HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return ::IsWindowVisible(window) && std::wstring_view(name) == class_name &&
           (!pick || pick(window));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (HWND found = find_own_window(wanted)) return found;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace trellis::win32::testing
