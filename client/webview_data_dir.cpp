// The part of the data folder that needs the running application.
#include "client/webview_runtime.h"
#include "trellis/app.h"

namespace norva::client {

std::optional<std::filesystem::path> planned_webview_data_dir(const trellis::AppHandle& app) {
  auto base = app.app_local_data_dir();
  if (!base) return std::nullopt;
  return *base / kWebviewDataFolder;
}

std::optional<std::filesystem::path> webview_data_dir(const trellis::AppHandle& app) {
  return make_webview_data_dir(app.app_local_data_dir(), app.state<ClientLogger>());
}

}  // namespace norva::client
