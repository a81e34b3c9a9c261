// How a window brings back a web view whose engine process ended. The first
// end is answered at once; each further end within a minute of the ones
// before waits longer, so that a failing process has room to go away and its
// successor to start; the fourth end within a minute is not answered at all:
// the page is left as it is and the window stays open and closable.
//
// Pure bookkeeping on a clock the caller reads; one object per window, used
// on the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace trellis {

class ViewRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends within this span of each other count as ends in a row.
  static constexpr std::chrono::seconds kSpan{60};
  // The end that is no longer answered.
  static constexpr int kEndsToGiveUp = 4;

  struct Step {
    // Recover: bring the view back after `pause`. GiveUp: this end is the
    // one too many; report it once. Ignore: given up already, or the view
    // is on its way back (an end while it waits counts for nothing).
    enum class Action { Recover, GiveUp, Ignore };
    Action action;
    std::chrono::milliseconds pause{0};
  };

  // The view's process ended at `now`.
  Step ended(Clock::time_point now);
  // The view was brought back (the pause of the last Recover is over).
  void recovered() { waiting_ = false; }
  bool given_up() const { return given_up_; }

  // The detail of the report of giving up: `ended` says what ended, as in
  // "the web process ended (crashed)".
  static std::string give_up_detail(std::string_view ended);

 private:
  std::deque<Clock::time_point> ends_;  // within kSpan of the latest
  bool waiting_ = false;
  bool given_up_ = false;
};

}  // namespace trellis
