// The client's start: sets up the log, assembles the application on Trellis,
// builds the application context on a thread of its own and hands the main
// thread to the run loop, which ends the process.
#pragma once

namespace norva::client {

[[noreturn]] void run();

}  // namespace norva::client
