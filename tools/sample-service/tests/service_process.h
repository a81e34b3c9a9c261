// Runs the built sample service as a child process for tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norva::sample::testing {

// Environment changes for the child: a value sets the variable, nothing
// removes it; everything else is inherited.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Finished {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;
  std::string err;
};

// Runs the service until it ends by itself and collects both streams.
Finished run_service(const EnvChanges& env);

// A running service on a port that the system chose; killed on destruction.
class RunningService {
 public:
  explicit RunningService(EnvChanges env = {});
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  int port() const { return port_; }
  // Next line of the service's standard output, without its line end;
  // nothing at end of stream.
  std::optional<std::string> read_line();

 private:
  int pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string pending_;
};

struct Reply {
  std::string bytes;
  bool closed = false;  // false: 10 s passed without data and without a close
};

// Sends `request` to 127.0.0.1:port and reads until the service closes the
// connection.
Reply exchange(int port, const std::string& request);

}  // namespace norva::sample::testing
