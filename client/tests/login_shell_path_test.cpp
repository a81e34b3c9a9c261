/*
 * Tests login_shell_path, which runs the program named by SHELL with login flags, takes the text
 * after the last marker it prints and puts those entries ahead of the current PATH, giving nullopt
 * when that leaves PATH as it was or the shell fails. Each case sets SHELL and PATH through
 * ScopedEnv, so the old values return when it ends. LoginShellProbe splits the run into start and
 * finish, and a test shows the environment at start is the one used. extract_login_path is also
 * tested alone.
 */
#include "client/login_shell_path.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "client/tests/test_support.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Writes an executable script to play the user's shell.
fs::path write_shell(const TempDir& dir, const std::string& body) {
  // The fixed name "shell" is what lets the scripts below write beside themselves as "$0.args" and
  // "$0.pid".
  const fs::path path = dir / "shell";
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(LoginShellPathTest, AnswerFromWhatTheShellPrints) {
  struct Case {
    const char* name;
    std::string script;
    // nullopt here means the probe leaves PATH unchanged.
    std::optional<std::string> answer;  // with PATH "/usr/bin:/bin"
  };
  // In the last case the script runs the probe's own command, so it prints the marker and
  // "/usr/bin:/bin"; merging that with the same PATH changes nothing, hence nullopt.
  const std::vector<Case> cases = {
      {"banner then marker", "printf 'Welcome\\n__NORVA_PATH__/x/bin\\n'", "/x/bin:/usr/bin:/bin"},
      {"marker twice", "printf '__NORVA_PATH__/a\\n__NORVA_PATH__/b'", "/b:/usr/bin:/bin"},
      {"entries already there", "printf '__NORVA_PATH__/bin:/usr/bin'", "/bin:/usr/bin"},
      {"no marker", "printf '/x/bin'", std::nullopt},
      {"only blanks after the marker", "printf '__NORVA_PATH__ \\n\\t'", std::nullopt},
      {"exit 1", "printf '__NORVA_PATH__/x/bin'; exit 1", std::nullopt},
      {"a mebibyte before the marker",
       "head -c 1048576 /dev/zero | tr '\\0' x; printf '\\n__NORVA_PATH__/big'",
       "/big:/usr/bin:/bin"},
      {"the shell's own expansion", "exec /bin/sh -c \"$2\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedEnv shell("SHELL", write_shell(dir, c.script).string());
    ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(login_shell_path(), c.answer);
  }
}

TEST(LoginShellPathTest, ShellGetsTheLoginFlagsAndTheExactCommand) {
  TempDir dir;
  // Each argument the probe passes is written on its own line to dir/"shell.args".
  ScopedEnv shell("SHELL", write_shell(dir, "printf '%s\\n' \"$@\" > \"$0.args\"").string());
  ScopedEnv path("PATH", "/usr/bin:/bin");
  login_shell_path();
  // Two arguments: the flags "-ilc" as one word, then the whole command as one word.
  EXPECT_EQ(read_file(dir / "shell.args"), "-ilc\nprintf '%s' \"__NORVA_PATH__$PATH\"\n");
}

TEST(LoginShellPathTest, WithoutAShellTheCurrentPathIsOnlyCleanedUp) {
  TempDir dir;
  // With no program at SHELL, only the current PATH is cleaned: "/a::/b:/a" loses its empty entry
  // and the second "/a", while "/a:/b" is already clean and gives nullopt.
  ScopedEnv shell("SHELL", (dir / "missing").string());
  {
    ScopedEnv path("PATH", "/a::/b:/a");
    EXPECT_EQ(login_shell_path(), "/a:/b");
  }
  {
    ScopedEnv path("PATH", "/a:/b");
    EXPECT_EQ(login_shell_path(), std::nullopt);
  }
}

TEST(LoginShellPathTest, ShellThatNeverEndsIsKilledAtTheLimit) {
  TempDir dir;
  ScopedEnv shell(
      "SHELL",
      write_shell(dir, "echo $$ > \"$0.pid\"; printf '__NORVA_PATH__/x'; exec sleep 60").string());
  ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_EQ(login_shell_path(), std::nullopt);
  const pid_t pid = std::stoi(read_file(dir / "shell.pid"));
  EXPECT_EQ(::kill(pid, 0), -1);  // ended and collected
  // ESRCH after signal 0 means no process exists, not even one left unreaped.
  EXPECT_EQ(errno, ESRCH);
}

TEST(LoginShellPathTest, ProcessLeftHoldingTheOutputDoesNotHoldTheProbe) {
  TempDir dir;
  // The background sleep keeps the pipe open after the shell has ended; the
  // probe stops waiting for the end of the output at the limit and uses what
  // the shell printed.
  ScopedEnv shell("SHELL", write_shell(dir, "sleep 5 & printf '__NORVA_PATH__/bg'").string());
  ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_EQ(login_shell_path(), "/bg:/usr/bin:/bin");
}

TEST(LoginShellPathTest, StartedProbeUsesTheEnvironmentOfItsStartWhereverItIsFinished) {
  TempDir dir;
  std::optional<LoginShellProbe> probe;
  {
    ScopedEnv shell("SHELL", write_shell(dir, "sleep 0.2; printf '__NORVA_PATH__/x/bin'").string());
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // The probe is started while the first SHELL and PATH are set; both are restored when this
    // block ends.
    probe.emplace(LoginShellProbe::start());
  }
  // Changed before the shell has answered: neither the shell nor the merge
  // may see it.
  TempDir other;
  ScopedEnv shell("SHELL", write_shell(other, "printf '__NORVA_PATH__/other'").string());
  ScopedEnv path("PATH", "/changed");
  std::optional<std::string> answer;
  // finish runs on another thread, after SHELL and PATH have changed.
  std::thread([&] { answer = std::move(*probe).finish(); }).join();
  EXPECT_EQ(answer, "/x/bin:/usr/bin:/bin");
}

// Trimming covers CR LF and Unicode blanks, an inner newline is kept, a byte that is not UTF-8
// becomes U+FFFD, and a marker with one underscore fewer is not found.
TEST(LoginShellPathTest, ExtractTakesTheTextAfterTheLastMarkerTrimmed) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"__NORVA_PATH__/x", "/x"},
      {"banner\r\n__NORVA_PATH__  /x:/y \r\n", "/x:/y"},
      {"__NORVA_PATH__\u3000\u00A0/x\u2028\u0085", "/x"},
      {"__NORVA_PATH__/a__NORVA_PATH__/b", "/b"},
      {"__NORVA_PATH__/x\nlogout", "/x\nlogout"},
      {"__NORVA_PATH__/\xFFx", "/\uFFFDx"},
      {"__NORVA_PATH__\t\n ", std::nullopt},
      {"__NORVA_PATH_/x", std::nullopt},
  };
  for (const auto& [output, path] : cases) {
    SCOPED_TRACE(output);
    EXPECT_EQ(extract_login_path(output), path);
  }
}

}  // namespace
}  // namespace norva::client
