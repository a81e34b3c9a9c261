// A child process of a test whose standard output the test reads line by line.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "trellis/process.h"

namespace trellis::testing {

class LineChild {
 public:
  LineChild(std::string program, std::vector<std::string> args,
            std::vector<std::pair<std::string, std::string>> env = {}) {
    auto started = spawn_process(ProcessOptions{.program = std::move(program),
                                                .args = std::move(args),
                                                .in = Stdio::Null,
                                                .out = Stdio::Pipe,
                                                .env = std::move(env)});
    EXPECT_TRUE(started) << started.error().text();
    process_.emplace(std::move(*started));
  }
  ~LineChild() {
    process_->kill(SIGKILL);
    process_->wait();
  }
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  // The next line written, without its end ("" once the output ended). A
  // child that hangs fails the test instead of stalling the suite.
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

}  // namespace trellis::testing
