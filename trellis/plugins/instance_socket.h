// The rendezvous of the single-instance rule: an abstract-namespace Unix
// socket named after the application identifier, the user, the login session
// and the display. The kernel removes the name with the last process holding
// it, so a first instance that crashed never locks later starts out. Needs no
// application.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/plugins/second_start.h"

namespace trellis {

// Where one instance rules: a login session and a display. Starts in other
// sessions or on other displays of the same user run instances of their own.
struct InstanceScope {
  std::string session;                 // empty when none is known
  std::optional<std::string> display;  // nothing for a start without one
  friend bool operator==(const InstanceScope&, const InstanceScope&) = default;
};

// What the scope is made of, as the environment and the kernel tell it.
struct ScopeSources {
  std::optional<std::string> session_id;     // XDG_SESSION_ID
  std::optional<std::string> audit_session;  // /proc/self/sessionid
  std::optional<std::string> wayland_display, x_display;
};
ScopeSources current_scope_sources();
// The session is XDG_SESSION_ID, else the kernel's login session (unless it
// is unset, 4294967295); the display is WAYLAND_DISPLAY, else DISPLAY. Empty
// values count as unset. Pure.
InstanceScope instance_scope(const ScopeSources& sources);

// The socket's abstract name (with its leading NUL) for an identifier, a user
// id and a scope. A part too long for a socket name, or holding other
// characters than letters, digits and ". _ : -", is replaced by its hash.
std::string instance_socket_name(std::string_view identifier, uid_t uid,
                                 const InstanceScope& scope);

// The names, in order, of instances of `identifier` run by `uid` in `session`
// on any display, found in `proc_net_unix` (the text of /proc/net/unix).
// Pure; for a start without a display, which belongs to none of them.
std::vector<std::string> session_instance_names(std::string_view proc_net_unix,
                                                std::string_view identifier, uid_t uid,
                                                std::string_view session);

// The first instance's end: takes second starts until destroyed. The
// callback runs on the listener's own thread, once per second start; only
// processes of the same user are heard.
class InstanceListener {
 public:
  using OnSecondStart = std::function<void(SecondStart)>;
  struct Impl;  // made by listen_as_first only
  explicit InstanceListener(std::unique_ptr<Impl> impl);
  ~InstanceListener();  // stops taking second starts and joins the thread

 private:
  std::unique_ptr<Impl> impl_;
};

// Becomes the first instance: answers the listener, or an error when the
// name is taken (`taken`: some process holds it) or cannot be used (the
// operating system's text; the caller then goes on as a lone instance).
struct ClaimError {
  bool taken = false;
  std::string text;
};
std::expected<std::unique_ptr<InstanceListener>, ClaimError> listen_as_first(
    const std::string& name, InstanceListener::OnSecondStart on_start);

enum class HandOver {
  Received,  // the first instance took the second start
  NoAnswer,  // nobody took it within the patience (or the name went away)
  Stranger,  // the name is held by a process of another user: told nothing
};
// Second start: hands `start` to the instance holding `name` and waits for
// its receipt until `patience` has passed.
HandOver hand_over(const std::string& name, const SecondStart& start,
                   std::chrono::milliseconds patience);

}  // namespace trellis
