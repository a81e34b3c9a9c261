// Which WebView2 runtime the main window uses, and where its webview keeps
// its data. Neither can stop the start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/client_log.h"
#include "os/environment.h"

namespace trellis {
class AppHandle;
}

namespace norva::client {

// The webview's data folder inside the application's local data folder.
inline constexpr char kWebviewDataFolder[] = "webview-v2";

// Unless WEBVIEW2_BROWSER_EXECUTABLE_FOLDER exists (even empty), and when
// LOCALAPPDATA exists (even empty), sets it in this process to the greatest,
// in plain path order, runtime folder under LOCALAPPDATA/Norva/webview2-x64.
// Reports nothing; leaves the environment alone when there is none. Writes
// the environment: call it only while no other thread runs.
void configure_webview2_runtime(os::Environment& env = os::process_environment());

// Entries of `search_dir` that are folders (links followed) holding a regular
// file "msedgewebview2.exe", as search_dir joined with the entry's name, in
// listing order. Empty when the folder cannot be listed; a listing error ends
// the list there.
std::vector<std::filesystem::path> find_webview2_runtime_dirs(
    const std::filesystem::path& search_dir);

// "webview-v2" in `app_local_data_dir`, created with its parents; nothing
// when the base is unknown (silently) or the folder cannot be made (one
// "warn" record "failed to create webview data directory {}: {}").
std::optional<std::filesystem::path> make_webview_data_dir(
    const std::expected<std::filesystem::path, std::string>& app_local_data_dir,
    const ClientLogger& logger);

// Where webview_data_dir() will make the folder, without making it or
// recording anything: nothing when the base is unknown.
std::optional<std::filesystem::path> planned_webview_data_dir(const trellis::AppHandle& app);

// make_webview_data_dir on the application's local data folder, logging
// through the ClientLogger held as application state.
std::optional<std::filesystem::path> webview_data_dir(const trellis::AppHandle& app);

}  // namespace norva::client
