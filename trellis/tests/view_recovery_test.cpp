/*
 * Drives ViewRecovery with fixed time points, so nothing depends on the real clock: a table of end
 * sequences is checked against the expected action and pause, with recovered() called after each
 * Recover. A second test shows that an end before recovered() is ignored, and a third checks the
 * give-up wording.
 */
#include "trellis/view_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace trellis::test {
namespace {

using namespace std::chrono_literals;
using Action = ViewRecovery::Step::Action;

// One reported end: its offset from the case's start, the expected action, and the expected pause,
// which is checked only when the action is Recover.
struct End {
  std::chrono::milliseconds at;  // since the first
  Action action;
  std::chrono::milliseconds pause = 0ms;
};

struct Case {
  const char* name;
  std::vector<End> ends;
};

// Each end is answered only once the view is back (recovered() after every
// Recover), as a window does.
TEST(ViewRecovery, PausesGrowAndTheFourthEndWithinAMinuteIsNotAnswered) {
  // In "ends in a row" the pauses go 0, 1000, 2000 ms, and the end at 5 s is the fourth within 60
  // s, so it gives GiveUp; later ends are then ignored. In "an old end drops out" the 0 ms end is
  // over 60 s old at 61 s, so the pause stays 2000 ms.
  const Case cases[] = {
      {"one end", {{0ms, Action::Recover, 0ms}}},
      {"ends in a row",
       {{0ms, Action::Recover, 0ms},
        {500ms, Action::Recover, 1000ms},
        {2s, Action::Recover, 2000ms},
        {5s, Action::GiveUp},
        {70s, Action::Ignore}}},
      {"ends a minute apart start again",
       {{0ms, Action::Recover, 0ms},
        {60s, Action::Recover, 0ms},
        {120s, Action::Recover, 0ms},
        {180s, Action::Recover, 0ms}}},
      {"an old end drops out of the span",
       {{0ms, Action::Recover, 0ms},
        {50s, Action::Recover, 1000ms},
        {55s, Action::Recover, 2000ms},
        {61s, Action::Recover, 2000ms},
        {62s, Action::GiveUp}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ViewRecovery recovery;
    const auto start = ViewRecovery::Clock::time_point{} + 1h;
    for (const auto& end : row.ends) {
      SCOPED_TRACE(end.at.count());
      const auto step = recovery.ended(start + end.at);
      EXPECT_EQ(step.action, end.action);
      if (step.action == Action::Recover) {
        EXPECT_EQ(step.pause, end.pause);
        recovery.recovered();
      }
    }
  }
}

// The end at 10 ms is ignored and not counted, so the end at 20 ms is only the second one and gets
// the second pause, 1000 ms.
TEST(ViewRecovery, AnEndWhileTheViewIsOnItsWayBackCountsForNothing) {
  ViewRecovery recovery;
  const auto start = ViewRecovery::Clock::time_point{} + 1h;
  ASSERT_EQ(recovery.ended(start).action, Action::Recover);
  EXPECT_EQ(recovery.ended(start + 10ms).action, Action::Ignore);
  recovery.recovered();
  const auto step = recovery.ended(start + 20ms);
  EXPECT_EQ(step.action, Action::Recover);
  EXPECT_EQ(step.pause, 1000ms);
  EXPECT_FALSE(recovery.given_up());
}

TEST(ViewRecovery, GiveUpDetailSaysWhatEndedAndHowOften) {
  EXPECT_EQ(ViewRecovery::give_up_detail("the web process ended (crashed)"),
            "the web process ended (crashed), the 4th time within 60 s; the page is not brought "
            "back any more");
}

}  // namespace
}  // namespace trellis::test
