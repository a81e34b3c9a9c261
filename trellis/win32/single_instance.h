// The single-instance rule on Windows: a named mutex in the user's session
// ("Local\<identifier>-sim-<user SID>") tells a first start from a second,
// and a named pipe of that session and user, which only the user may open,
// carries a second start's arguments and folder to the first instance. The
// system removes both with the last process holding them, so a first
// instance that crashed never locks later starts out.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/plugins/second_start.h"

namespace trellis::win32 {

using trellis::decode_second_start;
using trellis::encode_second_start;
using trellis::SecondStart;

// The names for an identifier, a user and a session. Another user's
// instance of the same application, in the same session, has names of
// its own.
struct InstanceNames {
  std::wstring mutex;  // Local\<identifier>-sim-<user>
  std::wstring pipe;   // \\.\pipe\<identifier>-sip-<user>-<session>
  std::wstring user;   // the user's SID in text form ("S-1-5-21-...")
};
InstanceNames instance_names(std::string_view identifier, std::wstring_view user,
                             unsigned long session);
// The names for this process's user and session; an error text when the
// system does not tell the user.
std::expected<InstanceNames, std::string> instance_names(std::string_view identifier);

// The first instance's end: holds the mutex and takes second starts until
// destroyed. The callback runs on the listener's own thread, once per second
// start.
class InstanceListener {
 public:
  using OnSecondStart = std::function<void(SecondStart)>;
  struct Impl;
  explicit InstanceListener(std::unique_ptr<Impl> impl);
  ~InstanceListener();  // stops taking second starts, joins its thread

 private:
  std::unique_ptr<Impl> impl_;
};

// Claims the first instance's place, with a pipe that only `names.user`
// may open. Answers the listener; nothing when another process holds the
// mutex (a second start); an error text when the system refuses the mutex
// or pipe (the caller then goes on alone).
struct Claim {
  std::unique_ptr<InstanceListener> first;  // empty for a second start
};
std::expected<Claim, std::string> claim_first(const InstanceNames& names,
                                              InstanceListener::OnSecondStart on_start);

enum class HandOver { Received, NoAnswer };
// Second start: connects for identification only, and when the pipe's
// server runs as `names.user`, lets it take the foreground, hands `start`
// over and waits for its receipt until `patience` has passed. NoAnswer,
// with nothing handed over, when the server runs as anyone else.
HandOver hand_over(const InstanceNames& names, const SecondStart& start,
                   std::chrono::milliseconds patience);

// This process's command line (the program first, then its arguments) and
// current folder.
SecondStart this_start();

}  // namespace trellis::win32
