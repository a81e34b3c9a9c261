/*
 * Starts a save_export_archive task on the app's runtime for that exact command name; any other
 * name returns false and leaves the call alone.
 */
#include "client/command_dispatcher.h"

#include <string_view>

#include "client/context/names.h"
#include "client/export/save_export_archive.h"
#include "trellis/app.h"

namespace norva::client {

bool command_dispatcher(trellis::CommandCall call) {
  if (call.command() != context::kSaveExportArchive) return false;
  // Read before the call is moved into the task on the next line.
  trellis::AppHandle app = call.app();
  app.runtime().spawn(save_export_archive(std::move(call)));
  return true;
}

}  // namespace norva::client
