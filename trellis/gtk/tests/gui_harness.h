// Runs an application on the GTK backend for the plug-in tests under X: a
// watchdog ends every run (status 99) so no test hangs, and helpers run
// xdotool beside the application.
#pragma once

#include <chrono>
#include <functional>

#include "trellis/app.h"
#include "trellis/tests/fixture.h"

namespace trellis::test {

inline constexpr int kWatchdogStatus = 99;

// Builds the application from `builder` with `context` and runs it until its
// exit request; answers the status, or -1 when the build failed.
int run_app(Builder& builder, AppContext context,
            std::chrono::seconds deadline = std::chrono::seconds(40));

// Runs `body` on the blocking pool once the loop is ready, then exits with 0.
void run_on_worker(Builder& builder, std::function<void(AppHandle&)> body);

// Waits (20 s at most) for a window whose title is exactly `title`, activates
// it and sends it xdotool commands, e.g. "key Return" ("type" takes the rest
// of its command: follow it with "&& xdotool ..."); answers the status.
int drive_window(const std::string& title, const std::string& commands);

}  // namespace trellis::test
