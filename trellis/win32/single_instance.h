// The single-instance rule on Windows: a named mutex in the user's session
// ("Local\<identifier>-sim") tells a first start from a second, and a named
// pipe of that session carries a second start's arguments and folder to the
// first instance. The system removes both with the last process holding
// them, so a first instance that crashed never locks later starts out.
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

// The names for an identifier in the current session.
struct InstanceNames {
  std::wstring mutex;  // Local\<identifier>-sim
  std::wstring pipe;   // \\.\pipe\<identifier>-sip-<session>
};
InstanceNames instance_names(std::string_view identifier);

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

// Claims the first instance's place. Answers the listener; nothing when
// another process holds the mutex (a second start); an error text when the
// system refuses the mutex or pipe (the caller then goes on alone).
struct Claim {
  std::unique_ptr<InstanceListener> first;  // empty for a second start
};
std::expected<Claim, std::string> claim_first(const InstanceNames& names,
                                              InstanceListener::OnSecondStart on_start);

enum class HandOver { Received, NoAnswer };
// Second start: lets the first instance take the foreground, hands `start`
// over and waits for its receipt until `patience` has passed.
HandOver hand_over(const InstanceNames& names, const SecondStart& start,
                   std::chrono::milliseconds patience);

// This process's command line (the program first, then its arguments) and
// current folder.
SecondStart this_start();

}  // namespace trellis::win32
