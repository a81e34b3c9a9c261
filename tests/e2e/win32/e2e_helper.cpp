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
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == L"run") return run({args.begin() + 1, args.end()});
  if ((args.size() == 2 || args.size() == 3) && args[0] == L"box")
    return box(std::stoi(args[1]), args.size() == 3 && args[2] == L"leave");
  if (args.size() == 2 && args[0] == L"icon") return icon(args[1]);
  return fail("usage: run NAME=VALUE... -- PROGRAM | box SECONDS [leave] | icon PROGRAM");
}
