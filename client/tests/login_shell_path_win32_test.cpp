// The PATH probe with a Windows program in the shell's place (the tests
// beside this one use POSIX shell scripts).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "client/login_shell_path.h"
#include "client/tests/test_support.h"

namespace norva::client {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

std::string fake_shell() {
  wchar_t own[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return (std::filesystem::path(std::wstring(own, n)).parent_path() / "norva_fake_shell.exe")
      .string();
}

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
