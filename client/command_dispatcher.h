// The client's command handler: starts one task per call of
// "save_export_archive" and declines every other name.
#pragma once

#include "trellis/command.h"

namespace norva::client {

// Answers true when it took the call over (the task answers the page later),
// false for any name but exactly "save_export_archive".
bool command_dispatcher(trellis::CommandCall call);

}  // namespace norva::client
