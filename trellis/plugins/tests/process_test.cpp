#include "trellis/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "trellis/plugins/tests/helper.h"
#include "trellis/testing/wait_until.h"

namespace trellis {
namespace {

using testing::helper_args;
using testing::self_path;

ProcessOptions helper(std::vector<std::string> actions) {
  ProcessOptions options;
  options.program = self_path();
  options.args = helper_args(std::move(actions));
  options.in = Stdio::Null;
  options.out = Stdio::Pipe;
  options.err = Stdio::Null;
  return options;
}

// Runs to the end; answers what it wrote to standard output and its status.
std::pair<std::string, ExitStatus> run(const ProcessOptions& options) {
  auto process = spawn_process(options);
  EXPECT_TRUE(process.has_value()) << process.error().text();
  auto out = process->read_stdout_to_end();
  EXPECT_TRUE(out.has_value());
  auto status = process->wait();
  EXPECT_TRUE(status.has_value());
  return {*out, *status};
}

TEST(DecodeWaitStatus, KeepsExitCodeAndSignalApart) {
  struct Case {
    const char* name;
    int status;
    ExitStatus expected;
  };
  const Case cases[] = {
      {"exit 0", 0x0000, {0, std::nullopt}},
      {"exit 3", 0x0300, {3, std::nullopt}},
      {"exit 255", 0xff00, {255, std::nullopt}},
      {"killed", SIGKILL, {std::nullopt, SIGKILL}},
      {"terminated with core", SIGABRT | 0x80, {std::nullopt, SIGABRT}},
      {"stopped", (SIGSTOP << 8) | 0x7f, {std::nullopt, std::nullopt}},
      {"continued", 0xffff, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_wait_status(c.status), c.expected);
  }
}

TEST(OsErrorText, NamesTextAndNumber) {
  EXPECT_EQ(OsError{EACCES}.text(), "Permission denied (os error 13)");
}

TEST(SpawnProcess, ReportsAMissingProgram) {
  ProcessOptions options;
  options.program = "/nonexistent/program";
  auto process = spawn_process(options);
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error().code, ENOENT);
}

TEST(SpawnProcess, FindsANameInPath) {
  ProcessOptions options;
  options.program = "true";
  options.out = Stdio::Pipe;
  EXPECT_EQ(run(options).second, (ExitStatus{0, std::nullopt}));
}

TEST(SpawnProcess, ReportsOutputAndExitCode) {
  auto [out, status] = run(helper({"out:a\\nb", "exit:7"}));
  EXPECT_EQ(out, "a\nb");
  EXPECT_EQ(status, (ExitStatus{7, std::nullopt}));
}

TEST(SpawnProcess, SetsVariablesOverTheInheritedEnvironment) {
  ::setenv("TRELLIS_TEST_KEPT", "kept", 1);
  ::setenv("TRELLIS_TEST_REPLACED", "old", 1);
  ProcessOptions options =
      helper({"env:TRELLIS_TEST_KEPT", "env:TRELLIS_TEST_REPLACED", "env:TRELLIS_TEST_ADDED"});
  options.env = {{"TRELLIS_TEST_REPLACED", "newer"},
                 {"TRELLIS_TEST_ADDED", "a=b"},
                 {"TRELLIS_TEST_REPLACED", "new"}};  // the last value counts
  EXPECT_EQ(run(options).first, "kept\nnew\na=b\n");
  ::unsetenv("TRELLIS_TEST_KEPT");
  ::unsetenv("TRELLIS_TEST_REPLACED");
}

TEST(SpawnProcess, NullStdinGivesEndOfFileAtOnce) {
  EXPECT_EQ(run(helper({"stdin-count"})).first, "0\n");
}

// A descriptor some library opened without close-on-exec must not leak into
// the child either.
TEST(SpawnProcess, PassesNoDescriptorBeyondTheStandardStreams) {
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ProcessOptions options = helper({"fds"});
  options.in = Stdio::Pipe;
  options.err = Stdio::Pipe;
  EXPECT_EQ(run(options).first, "none\n");
  ::close(leaky);
}

TEST(SpawnProcess, PollsKillsAndWaits) {
  auto process = spawn_process(helper({"hang"}));
  ASSERT_TRUE(process.has_value());
  auto running = process->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(process->kill(SIGKILL).has_value());
  EXPECT_EQ(process->wait(), (ExitStatus{std::nullopt, SIGKILL}));
  // Reaped: neither a second wait nor a kill reaches a reused process id.
  EXPECT_EQ(process->try_wait().value(), (std::optional<ExitStatus>{{std::nullopt, SIGKILL}}));
  EXPECT_TRUE(process->kill(SIGKILL).has_value());
}

TEST(SpawnProcess, TryWaitCollectsAnEndedProcess) {
  auto process = spawn_process(helper({"exit:4"}));
  ASSERT_TRUE(process.has_value());
  ASSERT_TRUE(process->read_stdout_to_end().has_value());  // end of output: about to end
  decltype(process->try_wait()) polled;
  ASSERT_TRUE(testing::wait_until([&] {
    polled = process->try_wait();
    return !polled || polled->has_value();
  }));
  ASSERT_TRUE(polled.has_value());
  EXPECT_EQ(*polled, (ExitStatus{4, std::nullopt}));
}

// Bound to die with us, a program is started another way (from a thread
// of its own, in our memory or a copy of it); it must see the same world as
// any other.
TEST(SpawnProcess, BoundChildrenStartLikeAnyOther) {
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ::setenv("TRELLIS_TEST_KEPT", "kept", 1);
  struct Case {
    const char* name;
    ProcessOptions options;
    std::string out;
    ExitStatus status;
  };
  ProcessOptions in_path;
  in_path.program = "true";
  in_path.out = Stdio::Pipe;
  ProcessOptions with_env = helper({"env:TRELLIS_TEST_KEPT", "env:TRELLIS_TEST_ADDED"});
  with_env.env = {{"TRELLIS_TEST_ADDED", "a=b"}};
  ProcessOptions piped = helper({"fds", "stdin-count"});
  piped.in = Stdio::Pipe;
  piped.err = Stdio::Pipe;
  const Case cases[] = {
      {"output and exit code", helper({"out:a\\nb", "exit:7"}), "a\nb", {7, std::nullopt}},
      {"a name in PATH", in_path, "", {0, std::nullopt}},
      {"the environment", with_env, "kept\na=b\n", {0, std::nullopt}},
      {"no descriptor of ours, stdin at its end",
       helper({"fds", "stdin-count"}),
       "none\n0\n",
       {0, std::nullopt}},
      {"pipes on every stream", piped, "none\n0\n", {0, std::nullopt}},
      {"a signal we ignore is not ignored there", helper({"raise:13"}), "", {std::nullopt, 13}},
  };
  ::signal(SIGPIPE, SIG_IGN);
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.options.die_with_parent = true;
    if (c.options.in == Stdio::Pipe) {
      auto process = spawn_process(c.options);
      ASSERT_TRUE(process.has_value());
      process->close_stdin();
      EXPECT_EQ(process->read_stdout_to_end(), c.out);
      EXPECT_EQ(process->wait(), c.status);
    } else {
      EXPECT_EQ(run(c.options), std::pair(c.out, c.status));
    }
  }
  ::signal(SIGPIPE, SIG_DFL);
  ProcessOptions missing;
  missing.program = "/nonexistent/program";
  missing.die_with_parent = true;
  auto process = spawn_process(missing);
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error().code, ENOENT);
  ::unsetenv("TRELLIS_TEST_KEPT");
  ::close(leaky);
}

// The kernel ties the death signal to the thread that started it: a start made
// from a passing thread must not lose its program when that thread ends, and
// the program must not outlive the process.
TEST(SpawnProcess, ABoundChildOutlivesTheStartingThreadButNotTheParent) {
  auto parent = spawn_process(helper({"bound-child", "hang"}));
  ASSERT_TRUE(parent.has_value());
  std::string line;
  char c;
  while (::read(parent->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  const int child = std::atoi(line.c_str());
  ASSERT_GT(child, 0) << line;
  // Nothing tells of a death that should not come: give it a moment to show.
  // A loaded machine may hide the fault, never fail a sound start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(testing::has_ended(child)) << "it died with the thread that started it";
  ASSERT_TRUE(parent->kill(SIGKILL).has_value());
  parent->wait();
  EXPECT_TRUE(testing::wait_until([&] { return testing::has_ended(child); }))
      << "it outlived its parent";
  if (!testing::has_ended(child)) ::kill(child, SIGKILL);
}

TEST(SpawnProcess, ReadingAStreamThatIsNoPipeFails) {
  ProcessOptions options = helper({});
  options.out = Stdio::Null;
  auto process = spawn_process(options);
  ASSERT_TRUE(process.has_value());
  EXPECT_EQ(process->read_stdout_to_end().error().code, EBADF);
  process->wait();
}

}  // namespace
}  // namespace trellis
