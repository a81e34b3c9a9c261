// The PATH probe with a Windows program in the shell's place (the tests
// beside this one use POSIX shell scripts).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "client/login_shell_path.h"
#include "client/tests/test_support.h"

namespace norva::client {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

std::filesystem::path fake_shell_path() {
  wchar_t own[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(std::wstring(own, n)).parent_path() / "norva_fake_shell.exe";
}

std::string fake_shell() { return fake_shell_path().string(); }

// Makes `path` the current folder; the old one comes back on exit.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::filesystem::path& path)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path old_;
};

TEST(LoginShellPathWin32Test, AnswerFromWhatTheShellPrints) {
  struct Case {
    const char* name;
    const char* output;
    const char* exit_code;
    std::optional<std::string> answer;  // with PATH "C:\a;C:\b"
  };
  const Case cases[] = {
      {"banner then marker", "Welcome\r\n__NORVA_PATH__C:\\x\r\n", "0", "C:\\x;C:\\a;C:\\b"},
      {"login entries first", "__NORVA_PATH__c:\\b;C:/a", "0", "c:\\b;C:/a"},
      {"no marker", "C:\\x", "0", std::nullopt},
      {"exit 1", "__NORVA_PATH__C:\\x", "1", std::nullopt},
  };
  ScopedEnv shell("SHELL", fake_shell());
  ScopedEnv path("PATH", "C:\\a;C:\\b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv output("NORVA_FAKE_SHELL_OUTPUT", c.output);
    ScopedEnv exit_code("NORVA_FAKE_SHELL_EXIT", c.exit_code);
    EXPECT_EQ(login_shell_path(), c.answer);
  }
}

TEST(LoginShellPathWin32Test, ShellGetsTheLoginFlagsAndTheExactCommand) {
  TempDir dir;
  ScopedEnv shell("SHELL", fake_shell());
  ScopedEnv args("NORVA_FAKE_SHELL_ARGS", (dir / "args").string());
  login_shell_path();
  EXPECT_EQ(read_file(dir / "args"), "-ilc\nprintf '%s' \"__NORVA_PATH__$PATH\"\n");
}

// Any name but a full path with its drive is looked up (on the current drive,
// in the current folder, along the search path, with ".exe" added), where
// another local user may have put a program of that name. Each such name
// below leads to a copy of the fake shell that a look-up would run.
TEST(LoginShellPathWin32Test, OnlyAShellNamedByItsDriveAndFullPathRuns) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::copy_file(fake_shell_path(), dir / "sh.exe");
  std::filesystem::copy_file(fake_shell_path(), dir / "bin" / "sh.exe");
  ScopedCurrentFolder in_dir(dir.path());
  const std::string full = (dir / "sh.exe").string();
  ASSERT_EQ(full[1], ':') << full;
  struct Case {
    const char* name;
    std::optional<std::string> shell;
    bool runs;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"bare name", "sh.exe", false},
      {"relative", "bin\\sh.exe", false},
      {"from the root of the current drive", full.substr(2), false},
      {"drive without root", full.substr(0, 2) + "sh.exe", false},
      {"without its suffix", (dir / "sh").string(), false},
      {"a folder", (dir / "bin").string(), false},
      {"missing", (dir / "missing.exe").string(), false},
      {"full path with its drive", full, true},
      {"full path with forward slashes", (dir / "sh.exe").generic_string(), true},
  };
  ScopedEnv output("NORVA_FAKE_SHELL_OUTPUT", "__NORVA_PATH__C:\\x");
  ScopedEnv path("PATH", "C:\\a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv shell("SHELL", c.shell);
    EXPECT_EQ(login_shell_path(),
              c.runs ? std::optional<std::string>("C:\\x;C:\\a") : std::nullopt);
  }
}

// A handle the client lets children inherit does not reach the shell.
TEST(LoginShellPathWin32Test, ShellInheritsOnlyItsStandardStreams) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  {
    ScopedEnv shell("SHELL", fake_shell());
    ScopedEnv output("NORVA_FAKE_SHELL_OUTPUT", "__NORVA_PATH__C:\\x");
    ScopedEnv path("PATH", "C:\\a");
    ScopedEnv handle("NORVA_FAKE_SHELL_WRITE_TO",
                     std::to_string(reinterpret_cast<std::uintptr_t>(write_end)));
    ASSERT_EQ(login_shell_path(), "C:\\x;C:\\a");  // the shell did run
  }
  ::CloseHandle(write_end);
  // The shell has ended, so no writer is left: the read finds a byte only
  // when the shell held the handle.
  char byte = 0;
  DWORD n = 0;
  EXPECT_FALSE(::ReadFile(read_end, &byte, 1, &n, nullptr) && n == 1);
  ::CloseHandle(read_end);
}

TEST(LoginShellPathWin32Test, ShellThatNeverEndsIsEndedAtTheLimit) {
  ScopedEnv shell("SHELL", fake_shell());
  ScopedEnv output("NORVA_FAKE_SHELL_OUTPUT", "__NORVA_PATH__C:\\x");
  ScopedEnv hang("NORVA_FAKE_SHELL_HANG", "1");
  ScopedEnv path("PATH", "C:\\a");
  EXPECT_EQ(login_shell_path(), std::nullopt);
}

TEST(LoginShellPathWin32Test, WithoutAShellTheCurrentPathIsOnlyCleanedUp) {
  TempDir dir;
  ScopedEnv shell("SHELL", (dir / "missing.exe").string());
  ScopedEnv path("PATH", "C:\\a;;C:\\b;c:\\a\\");
  EXPECT_EQ(login_shell_path(), "C:\\a;C:\\b");
}

}  // namespace
}  // namespace norva::client
