// Waiting in tests for something that no callback reports (a file appearing,
// a process ending, a window manager's answer): poll the condition instead of
// sleeping a fixed time, so a test is quick on an idle machine and still
// right on a loaded one.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace trellis::testing {

// Calls `done` until it answers true or `patience` has passed; answers its
// last answer. The pause between calls grows from 1 ms to 50 ms, so a quick
// condition is seen at once and a slow one costs little. The patience is a
// deadline for a test that would otherwise hang, never a measurement: make it
// generous.
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace trellis::testing
