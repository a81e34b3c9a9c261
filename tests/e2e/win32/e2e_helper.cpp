// What the Windows whole-program tests need done inside Wine, where the
// shell that drives them cannot reach:
//
//   e2e_helper run NAME=VALUE... -- PROGRAM
//       runs PROGRAM with the variables set and answers its exit status.
//       Wine gives a program started from Linux the profile's folders in
//       place of what the caller set; a program started from a Windows one
//       inherits that one's environment as it is.
//   e2e_helper box SECONDS [leave]
//       waits for a message box, prints its title and its text on a line
//       each and, unless told to leave it, presses its OK button. (Texts
//       come out as UTF-8; none goes in, since Wine reads the command line
//       in the locale's encoding.)
//   e2e_helper icon PROGRAM
//       prints the images of PROGRAM's application icon (resource 32512),
//       each as WIDTHxHEIGHTxBITS, or "unloadable" for one that the
//       system's icon loader refuses.
//   e2e_helper window TITLE SECONDS
//       waits for a shown top-level window titled TITLE and prints, a line
//       each: "client W H", "frame LEFT TOP RIGHT BOTTOM", "work LEFT TOP
//       RIGHT BOTTOM" (the primary monitor's work area), "dpi D", "iconic
//       0|1", "foreground 0|1"; in device pixels, whatever the dpi.
//   e2e_helper minimize TITLE | close TITLE
//       minimises the window titled TITLE, or asks it to close (WM_CLOSE).
//   e2e_helper page-call TITLE JOURNAL SOURCE ID COMMAND ARGS
//       has the stand-in web view of the window titled TITLE raise the
//       message a page at SOURCE posts to call COMMAND with the JSON object
//       ARGS, as request ID, with the invoke key of the script the view was
//       given (read from the stand-in's JOURNAL).
//   e2e_helper answer JOURNAL ID SECONDS
//       waits until the view has been posted the answer to request ID and
//       prints its reply ({"ok":…,"value":…}).
//   e2e_helper save-dialog SECONDS PATH|-
//       waits for a file dialog, types PATH into its name box and presses
//       its OK button, or presses Cancel for "-".
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "os/wide.h"

namespace {

void print(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "e2e_helper: %s\n", text.c_str());
  return 2;
}

HANDLE inheritable(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

int run(const std::vector<std::wstring>& args) {
  std::size_t i = 0;
  for (; i < args.size() && args[i] != L"--"; ++i) {
    const auto eq = args[i].find(L'=');
    if (eq == std::wstring::npos) return fail("expected NAME=VALUE");
    ::SetEnvironmentVariableW(args[i].substr(0, eq).c_str(), args[i].substr(eq + 1).c_str());
  }
  if (i + 2 != args.size()) return fail("expected -- PROGRAM");
  const std::wstring& program = args[i + 1];
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process))
    return fail("cannot start " + os::narrow(program));
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

BOOL CALLBACK collect_text(HWND child, LPARAM out) {
  wchar_t name[16] = {};
  ::GetClassNameW(child, name, 16);
  if (std::wstring_view(name) != L"Static") return TRUE;
  wchar_t text[4096] = {};
  if (::GetWindowTextW(child, text, 4096) > 0) *reinterpret_cast<std::wstring*>(out) += text;
  return TRUE;
}

// The first dialog window that shows (Wine keeps hidden ones of its own).
BOOL CALLBACK find_box(HWND window, LPARAM out) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (std::wstring_view(name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

int box(int seconds, bool leave) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  HWND found = nullptr;
  while (::EnumWindows(find_box, reinterpret_cast<LPARAM>(&found)), found == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) return fail("no message box");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  wchar_t title[256] = {};
  ::GetWindowTextW(found, title, 256);
  std::wstring text;
  ::EnumChildWindows(found, collect_text, reinterpret_cast<LPARAM>(&text));
  print(os::narrow(title) + "\n" + os::narrow(text) + "\n");
  if (!leave) ::PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

int icon(const std::wstring& program) {
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return fail("cannot open " + os::narrow(program));
  HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));
  if (!group) return fail("no icon group 32512");
  const auto* header = static_cast<const WORD*>(::LockResource(::LoadResource(module, group)));
  const auto* entries = reinterpret_cast<const GroupEntry*>(header + 3);
  std::string out;
  for (WORD i = 0; i < header[2]; ++i) {
    const GroupEntry& e = entries[i];
    const int width = e.width ? e.width : 256, height = e.height ? e.height : 256;
    HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));
    HICON loaded = image ? ::CreateIconFromResourceEx(
                               static_cast<BYTE*>(::LockResource(::LoadResource(module, image))),
                               ::SizeofResource(module, image), TRUE, 0x00030000, width, height, 0)
                         : nullptr;
    out += (i ? " " : "") + (loaded ? std::to_string(width) + "x" + std::to_string(height) + "x" +
                                          std::to_string(e.bits)
                                    : std::string("unloadable"));
    if (loaded) ::DestroyIcon(loaded);
  }
  print(out + "\n");
  return 0;
}

using nlohmann::json;

// The shown top-level window titled `title`, waiting up to `seconds`.
HWND await_window(const std::wstring& title, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    HWND found = ::FindWindowW(nullptr, title.c_str());
    if (found && ::IsWindowVisible(found)) return found;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
         " " + std::to_string(r.bottom);
}

int window(const std::wstring& title, int seconds) {
  HWND found = await_window(title, seconds);
  if (!found) return fail("no window titled " + os::narrow(title));
  RECT client{}, frame{};
  ::GetClientRect(found, &client);
  ::GetWindowRect(found, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  print("client " + std::to_string(client.right) + " " + std::to_string(client.bottom) + "\n" +
        "frame " + rect_text(frame) + "\nwork " + rect_text(monitor.rcWork) + "\ndpi " +
        std::to_string(::GetDpiForWindow(found)) + "\niconic " +
        std::to_string(::IsIconic(found) ? 1 : 0) + "\nforeground " +
        std::to_string(::GetForegroundWindow() == found ? 1 : 0) + "\n");
  return 0;
}

int act(const std::wstring& what, const std::wstring& title) {
  HWND found = await_window(title, 10);
  if (!found) return fail("no window titled " + os::narrow(title));
  if (what == L"minimize")
    ::ShowWindow(found, SW_MINIMIZE);
  else
    ::PostMessageW(found, WM_CLOSE, 0, 0);
  return 0;
}

std::vector<json> journal_steps(const std::wstring& journal) {
  std::ifstream in{std::filesystem::path(journal)};
  std::vector<json> steps;
  for (std::string line; std::getline(in, line);) {
    auto step = json::parse(line, nullptr, false);
    if (step.is_object()) steps.push_back(std::move(step));
  }
  return steps;
}

int page_call(const std::vector<std::wstring>& args) {
  const std::wstring &title = args[0], &journal = args[1];
  HWND found = await_window(title, 10);
  HWND view = found ? ::FindWindowExW(found, nullptr, L"StandInWebView", nullptr) : nullptr;
  if (!view) return fail("no stand-in web view in " + os::narrow(title));
  std::string key;
  const std::regex key_line("const key = \"([0-9a-f]+)\";");
  for (const auto& step : journal_steps(journal)) {
    std::smatch match;
    const std::string text = step.value("text", "");
    if (step.value("event", "") == "script" && std::regex_search(text, match, key_line))
      key = match[1];
  }
  if (key.empty()) return fail("the view was given no invoke key");
  const json body{
      {"key", key}, {"cmd", os::narrow(args[4])}, {"args", json::parse(os::narrow(args[5]))}};
  const json request{{"channel", "e2e"}, {"id", std::stoi(args[3])}, {"body", body.dump()}};
  const std::string command =
      json{{"do", "message"}, {"source", os::narrow(args[2])}, {"text", request.dump()}}.dump();
  COPYDATASTRUCT data{0, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
  if (!::SendMessageW(view, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)))
    return fail("the stand-in did not take the message");
  return 0;
}

int answer(const std::wstring& journal, int id, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    for (const auto& step : journal_steps(journal)) {
      if (step.value("event", "") != "post") continue;
      const auto posted = json::parse(step.value("json", ""), nullptr, false);
      if (posted.is_object() && posted.value("channel", "") == "e2e" &&
          posted.value("id", -1) == id) {
        print(posted.value("reply", "") + "\n");
        return 0;
      }
    }
    if (std::chrono::steady_clock::now() > deadline)
      return fail("no answer to request " + std::to_string(id));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The file dialog's name box: its first edit control that shows.
BOOL CALLBACK find_name_box(HWND child, LPARAM out) {
  wchar_t name[16] = {};
  ::GetClassNameW(child, name, 16);
  if (std::wstring_view(name) != L"Edit" || !::IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(out) = child;
  return FALSE;
}

int save_dialog(int seconds, const std::wstring& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  HWND dialog = nullptr, name = nullptr;
  for (;;) {
    dialog = nullptr;
    ::EnumWindows(find_box, reinterpret_cast<LPARAM>(&dialog));
    name = nullptr;
    if (dialog) ::EnumChildWindows(dialog, find_name_box, reinterpret_cast<LPARAM>(&name));
    if (name) break;
    if (std::chrono::steady_clock::now() > deadline) return fail("no file dialog");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (path == L"-") {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int main() {
  // A program that is not DPI-aware is shown other programs' windows scaled
  // to 96 dpi; this one reports what the screen shows.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == L"run") return run({args.begin() + 1, args.end()});
  if ((args.size() == 2 || args.size() == 3) && args[0] == L"box")
    return box(std::stoi(args[1]), args.size() == 3 && args[2] == L"leave");
  if (args.size() == 2 && args[0] == L"icon") return icon(args[1]);
  if (args.size() == 3 && args[0] == L"window") return window(args[1], std::stoi(args[2]));
  if (args.size() == 2 && (args[0] == L"minimize" || args[0] == L"close"))
    return act(args[0], args[1]);
  if (args.size() == 7 && args[0] == L"page-call") return page_call({args.begin() + 1, args.end()});
  if (args.size() == 4 && args[0] == L"answer")
    return answer(args[1], std::stoi(args[2]), std::stoi(args[3]));
  if (args.size() == 3 && args[0] == L"save-dialog")
    return save_dialog(std::stoi(args[1]), args[2]);
  return fail(
      "usage: run NAME=VALUE... -- PROGRAM | box SECONDS [leave] | icon PROGRAM | window TITLE "
      "SECONDS | minimize TITLE | close TITLE | page-call TITLE JOURNAL SOURCE ID COMMAND ARGS | "
      "answer JOURNAL ID SECONDS | save-dialog SECONDS PATH|-");
}
