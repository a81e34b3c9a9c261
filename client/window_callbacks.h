// What the client does around its only window, "main": bring it forward on a
// second start, and send links meant for a new window to the default browser.
#pragma once

#include <string>
#include <vector>

#include "client/client_log.h"
#include "trellis/app.h"
#include "trellis/window.h"

namespace norva::client {

// The single-instance callback: unminimizes, shows and focuses window "main"
// (all three requested, failures ignored); does nothing when there is no such
// window. The second start's arguments and folder are not used. Main thread.
void focus_main_window(trellis::AppHandle& app, std::vector<std::string> args, std::string cwd);

// The new-window handler of window "main": opens "http" and "https" addresses
// with the application's Opener and records "opened {} in default browser" or
// "failed to open {} in default browser: {}"; records "blocked new window for
// {}" for any other scheme. Always answers Deny. Main thread.
trellis::NewWindowHandler make_new_window_handler(trellis::AppHandle app, ClientLogger logger);

}  // namespace norva::client
