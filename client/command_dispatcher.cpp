#include "client/command_dispatcher.h"

#include "client/export/save_export_archive.h"
#include "trellis/app.h"

#include <string_view>

namespace norva::client {

namespace {
constexpr std::string_view kSaveExportArchive = "save_export_archive";
}

bool command_dispatcher(trellis::CommandCall call) {
  if (call.command() != kSaveExportArchive) return false;
  trellis::AppHandle app = call.app();
  app.runtime().spawn(save_export_archive(std::move(call)));
  return true;
}

}  // namespace norva::client
