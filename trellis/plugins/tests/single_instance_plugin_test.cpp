// Two real starts of an application with the single-instance plug-in.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "trellis/process.h"

namespace trellis {
namespace {

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class Start {
 public:
  explicit Start(std::vector<std::string> args) {
    auto started = spawn_process(ProcessOptions{
        .program = self(), .args = std::move(args), .in = Stdio::Null, .out = Stdio::Pipe});
    EXPECT_TRUE(started) << started.error().text();
    process_.emplace(std::move(*started));
  }
  ~Start() {
    process_->kill(SIGKILL);
    process_->wait();
  }
  // The next line written (without its end), "" once the output ended; a
  // start that hangs fails the test instead of stalling the suite.
  std::string line() {
    std::string text;
    char c;
    pollfd p{process_->stdout_fd(), POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(p.fd, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  Process& process() { return *process_; }

 private:
  std::optional<Process> process_;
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
