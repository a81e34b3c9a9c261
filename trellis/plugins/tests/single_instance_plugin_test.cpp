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

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct Start : testing::LineChild {
  explicit Start(std::vector<std::string> args) : LineChild(self(), std::move(args)) {}
};

// Each test process keeps its own identifier, apart from every other test.
std::string unique_identifier() {
  return "org.trellis.test.p" + std::to_string(::getpid()) + "." +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(SingleInstancePlugin, SecondStartHandsOverAndEndsWithZero) {
  std::string id = unique_identifier();
  auto first = std::make_unique<Start>(std::vector<std::string>{"--app-instance", id});
  ASSERT_EQ(first->line(), "first");

  Start second({"--app-instance", id, "/"});
  EXPECT_EQ(second.line(), "") << "the second start never ran as an application";
  EXPECT_EQ(second.process().wait(), (ExitStatus{0, std::nullopt}));
  EXPECT_EQ(first->line(), "main /|" + self() + "|--app-instance|" + id + "|/");

  first->process().kill(SIGKILL);
  first.reset();
  Start after_crash({"--app-instance", id});
  EXPECT_EQ(after_crash.line(), "first");
}

}  // namespace
}  // namespace trellis
