// Runs an application on the GTK backend for the tests under X: a watchdog
// ends every run (status 99) so no test hangs, and helpers drive its windows
// with xdotool as a person would.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "trellis/app.h"
#include "trellis/testing/wait_until.h"
#include "trellis/tests/fixture.h"

namespace trellis::test {

using trellis::testing::wait_until;

inline constexpr int kWatchdogStatus = 99;

// Builds the application from `builder` on the GTK backend with `context` and
// runs it until its exit request; answers the status, or -1 when the build
// failed. Past `deadline` the watchdog asks it to exit with kWatchdogStatus,
// and ends the test program when even that does not end it.
int run_app(Builder& builder, AppContext context,
            std::chrono::seconds deadline = std::chrono::seconds(40));

// Runs `body` on the blocking pool once the loop is ready, then exits with 0.
void run_on_worker(Builder& builder, std::function<void(AppHandle&)> body);

// Whether the toolkit shows a window titled exactly `title` and has given it
// the keyboard: keys sent now reach it. Any thread but the main one.
bool has_focus(const AppHandle& app, const std::string& title);

// Waits (20 s at most) for a window of `app` whose title is exactly `title`,
// activates it, waits until the toolkit gives it the keyboard, then sends it
// xdotool commands, e.g. "key Return" ("type" takes the rest of its command:
// follow it with "&& xdotool ..."), if any; answers 0 or the failing status.
int drive_window(const AppHandle& app, const std::string& title, const std::string& commands = "");

}  // namespace trellis::test
