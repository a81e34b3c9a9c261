// A child program for process tests, played by the test binary itself.
// Actions, run in order (TEXT takes \n, \r, \\ and \xHH escapes):
//   out:TEXT err:TEXT   write TEXT to standard output / error at once
//   sleep:MS            pause
//   exit:N              end with code N (without it the code is 0)
//   raise:SIG           send SIG to itself
//   ignore-term         ignore SIGTERM from here on
//   env:NAME            write the variable's value, or "<unset>", and a LF
//   fds                 write the open descriptors above 2, or "none", and a LF
//   stdin-count         read standard input to its end, write its size and a LF
//   lines:N             write N numbered lines "line K" to standard output
//   touch:PATH          create an empty file
//   setuid:UID          become that user (needs root)
//   chdir:PATH          change the current folder
//   instance:NAME       claim the abstract socket NAME: the first writes "first"
//                       and then "got CWD|ARG|..." per second start; a second
//                       hands its arguments over, writes "handed" (or "not
//                       handed") and ends with 0
//   bound-child         start "hang" bound to die with us, from a thread that
//                       then ends; write its pid and a LF
//   hang                pause until killed
#pragma once

#include <string>
#include <vector>

namespace trellis::testing {

int run_helper(int argc, char** argv);
// This test binary's path and "--helper", ready for more actions.
std::string self_path();
std::vector<std::string> helper_args(std::vector<std::string> actions);
// The process has ended (a zombie counts) or is gone.
bool has_ended(int pid);

}  // namespace trellis::testing
