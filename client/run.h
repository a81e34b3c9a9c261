// The client's start: sets up the log, assembles the application on Trellis,
// builds the application context on a thread of its own and hands the main
// thread to the run loop, which ends the process.
#pragma once

#include "client/context/window_icon.h"

namespace norva::client {

// `window_icon` gives the default window icon: the platform's own source of
// it, which the program's entry picks.
[[noreturn]] void run(context::IconLoader window_icon);

}  // namespace norva::client
