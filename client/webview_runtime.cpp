/*
 * Picks a WebView2 runtime and publishes it through the environment, and makes the webview's data
 * folder. configure_webview2_runtime reads LOCALAPPDATA, lists candidates with
 * find_webview2_runtime_dirs and writes the greatest by path comparison. make_webview_data_dir
 * creates the folder and turns a failure into one warn record.
 */
#include "client/webview_runtime.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/utf8_lossy.h"
#include "os/error_text.h"
#include "os/path_text.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRuntimeVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr const char* kRuntimeMarker = "msedgewebview2.exe";

bool is_runtime_dir(const fs::path& path) {
  std::error_code ec;
  // The error_code overloads make an unreadable entry or a broken link count as "not a runtime"
  // instead of throwing.
  return fs::is_directory(path, ec) && fs::is_regular_file(path / kRuntimeMarker, ec);
}

}  // namespace

void configure_webview2_runtime(os::Environment& env) {
  // Presence alone is checked, so an empty value also stops the search.
  if (env.get(kRuntimeVariable)) return;
  const auto base = env.get("LOCALAPPDATA");
  if (!base) return;
  const auto candidates =
      find_webview2_runtime_dirs(os::path_from_utf8(*base) / "Norva" / "webview2-x64");
  if (candidates.empty()) return;
  // Plain name order, not version order: of "120.0" and "99.0" the latter wins.
  const fs::path& chosen = *std::max_element(candidates.begin(), candidates.end());
  env.set(kRuntimeVariable, os::path_to_utf8(chosen));
}

std::vector<fs::path> find_webview2_runtime_dirs(const fs::path& search_dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(search_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Joining the search folder with the entry name, rather than resolving the entry, means a link
    // is reported by its own name.
    fs::path path = search_dir / it->path().filename();
    if (is_runtime_dir(path)) found.push_back(std::move(path));
  }
  return found;
}

std::optional<fs::path> make_webview_data_dir(
    const std::expected<fs::path, std::string>& app_local_data_dir, const ClientLogger& logger) {
  if (!app_local_data_dir) return std::nullopt;
  fs::path dir = *app_local_data_dir / kWebviewDataFolder;
  std::error_code ec;
  // An existing folder gives no error. A file in the way sets ec.
  fs::create_directories(dir, ec);
  if (ec) {
    logger.log(LogLevel::Warn, "client",
               fmt::format("failed to create webview data directory {}: {}", display_path(dir),
                           os::os_error_text(ec)));
    return std::nullopt;
  }
  return dir;
}

}  // namespace norva::client
