// Running this thread's messages in tests, for windows, web views and the
// stand-in runtime, which all answer through the thread's message queue.
#pragma once

#include <windows.h>

#include <functional>

namespace trellis::win32::testing {

// Runs this thread's messages until `done`, for at most ten seconds.
inline bool pump_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (!done()) {
    if (::GetTickCount64() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return true;
}

// Runs this thread's messages for a moment, so that what was posted has
// arrived (nothing is expected to come).
inline void settle() {
  const ULONGLONG until = ::GetTickCount64() + 300;
  pump_until([&] { return ::GetTickCount64() > until; });
}

}  // namespace trellis::win32::testing
