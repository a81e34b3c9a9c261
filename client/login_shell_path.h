// The PATH that the user's login shell sets up, merged in front of the
// client's own, for the local service's environment.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/environment.h"
#include "trellis/process.h"

namespace norva::client {

// Runs SHELL of `env` (or "/bin/sh" when unset or empty) with "-ilc" and a command
// that prints "__NORVA_PATH__" and its PATH, for at most about 3 s, and merges
// the entries it printed in front of the PATH of `env` (no empty or repeated
// entries). Answers the merged list, or nothing when it equals the current
// PATH exactly. Every failure of the shell only means there is no login PATH.
// On Windows the shell runs only when SHELL names an existing file by a full
// path with its drive, and it inherits no handle but its standard streams.
// Blocks the calling thread; writes no log and nothing to standard error.
std::optional<std::string> login_shell_path(const os::Environment& env = os::process_environment());

// login_shell_path() in two halves, so that the shell runs while the caller
// goes on. start() reads PATH and SHELL and starts the shell, on the calling
// thread: the only half that touches the environment, so it belongs where
// nothing else can be changing it. finish() waits for the shell, on any one
// thread, and answers what login_shell_path() answers; the limit counts from
// start().
class LoginShellProbe {
 public:
  static LoginShellProbe start(const os::Environment& env = os::process_environment());
  std::optional<std::string> finish() &&;

 private:
  LoginShellProbe() = default;
  std::string current_;  // PATH at the start
#ifdef _WIN32
  struct Shell;                   // its process and the read end of its output
  std::shared_ptr<Shell> shell_;  // nothing when it could not start
#else
  std::optional<trellis::Process> shell_;  // nothing when it could not start
#endif
  std::chrono::steady_clock::time_point start_;
};

// The text after the last "__NORVA_PATH__" in `output`, decoded as UTF-8
// (invalid bytes become U+FFFD) and trimmed of Unicode white space; nothing
// without a marker or when only white space follows it.
std::optional<std::string> extract_login_path(std::string_view output);

}  // namespace norva::client
