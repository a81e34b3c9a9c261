// What start-up can begin before the toolkit starts, so that it runs while
// the window system is set up instead of after it.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "trellis/plugin.h"

namespace norva::client {

// The login-shell PATH probe, running or done; its value is that of
// login_shell_path().
struct EarlyLoginShellPath {
  std::shared_future<std::optional<std::string>> value;
};

// Before the toolkit starts: starts the login-shell probe (LoginShellProbe)
// and waits for it on a thread of its own, keeping its future as application
// state (EarlyLoginShellPath). When that thread cannot start there is no such
// state, and the start-up task probes by itself.
std::unique_ptr<trellis::Plugin> early_start_plugin();

}  // namespace norva::client
