// Two real starts of an application with the single-instance plug-in.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "trellis/plugins/tests/line_child.h"
#include "trellis/process.h"

namespace trellis {
namespace {

// The child runs this very test binary; its path also appears as the first argument in the
// expected hand-over line.
std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

using Env = std::vector<std::pair<std::string, std::string>>;

struct Start : testing::LineChild {
  explicit Start(std::vector<std::string> args, Env env = {})
      : LineChild(self(), std::move(args), std::move(env)) {}
};

// A login session and a display; an empty display stands for none.
Env scope(const std::string& session, const std::string& display) {
  // WAYLAND_DISPLAY is set to empty so that only DISPLAY tells displays apart.
  return {{"XDG_SESSION_ID", session}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}};
}

// Each test process keeps its own identifier, apart from every other test.
std::string unique_identifier() {
  // Produces, for example, "org.trellis.test.p4242.OneInstancePerSessionAndDisplay", so runs in
  // parallel never share an instance.
  return "org.trellis.test.p" + std::to_string(::getpid()) + "." +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(SingleInstancePlugin, SecondStartHandsOverAndEndsWithZero) {
  std::string id = unique_identifier();
  // Held by pointer so it can be destroyed partway through, after it is killed.
  auto first = std::make_unique<Start>(std::vector<std::string>{"--app-instance", id});
  // "first" is what a start prints when it becomes the running instance.
  ASSERT_EQ(first->line(), "first");

  Start second({"--app-instance", id, "/"});
  // An empty line means the start ended without ever printing.
  EXPECT_EQ(second.line(), "") << "the second start never ran as an application";
  EXPECT_EQ(second.process().wait(), (ExitStatus{0, std::nullopt}));
  // The first instance receives the second's arguments, joined by '|', after "main /".
  EXPECT_EQ(first->line(), "main /|" + self() + "|--app-instance|" + id + "|/");

  // SIGKILL gives the instance no chance to clean up. A later start must still become first, so a
  // leftover from a crashed instance does not block it.
  first->process().kill(SIGKILL);
  first.reset();
  Start after_crash({"--app-instance", id});
  EXPECT_EQ(after_crash.line(), "first");
}

TEST(SingleInstancePlugin, OneInstancePerSessionAndDisplay) {
  std::string id = unique_identifier();
  std::string session = "s" + std::to_string(::getpid());
  std::vector<std::string> args{"--app-instance", id, "/"};
  Start first(args, scope(session, ":71"));
  ASSERT_EQ(first.line(), "first");

  // A different session or display means a separate instance, so each of these prints "first" too.
  Start other_session(args, scope(session + "b", ":71"));
  EXPECT_EQ(other_session.line(), "first");
  Start other_display(args, scope(session, ":72"));
  EXPECT_EQ(other_display.line(), "first");

  Start same(args, scope(session, ":71"));
  EXPECT_EQ(same.line(), "");
  EXPECT_EQ(same.process().wait(), (ExitStatus{0, std::nullopt}));
  EXPECT_EQ(first.line(), "main /|" + self() + "|--app-instance|" + id + "|/");

  // Without a display it means its session's instance, whatever the display.
  Start headless(args, scope(session, ""));
  // Session matches and no display is given, so it hands over to the instance on :71.
  EXPECT_EQ(headless.line(), "");
  EXPECT_EQ(headless.process().wait(), (ExitStatus{0, std::nullopt}));
  EXPECT_EQ(first.line(), "main /|" + self() + "|--app-instance|" + id + "|/");
}

}  // namespace
}  // namespace trellis
