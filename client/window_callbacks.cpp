/*
 * Implements the window callbacks. focus_main_window finds "main" and asks it to come forward. The
 * new-window handler sends http and https addresses to the Opener kept in app state, logs each
 * outcome, and always denies, so the app never opens a second window.
 */
#include "client/window_callbacks.h"

#include <fmt/format.h>

#include "client/context/names.h"
#include "trellis/plugins/opener.h"
#include "trellis/url.h"

namespace norva::client {

void focus_main_window(trellis::AppHandle& app, std::vector<std::string> /*args*/,
                       std::string /*cwd*/) {
  // Looks the window up by the shared name. Before it exists, the call does nothing.
  auto window = app.get_window(context::kMainWindow);
  if (!window) return;
  // Each request is made even when the one before failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

trellis::NewWindowHandler make_new_window_handler(trellis::AppHandle app, ClientLogger logger) {
  return [app = std::move(app), logger = std::move(logger)](
             const trellis::Url& url, const trellis::NewWindowFeatures& /*features*/) {
    const std::string& scheme = url.scheme();
    if (scheme == "http" || scheme == "https") {
      // The Opener is the one the opener plugin registered as application state.
      auto opened = app.state<trellis::Opener>().open_url(url);
      if (opened) {
        logger.log(LogLevel::Info, "client",
                   fmt::format("opened {} in default browser", url.href()));
      } else {
        logger.log(
            LogLevel::Error, "client",
            fmt::format("failed to open {} in default browser: {}", url.href(), opened.error()));
      }
    } else {
      logger.log(LogLevel::Warn, "client", fmt::format("blocked new window for {}", url.href()));
    }
    // Deny is returned on every path, so a link never opens inside the app.
    return trellis::NewWindowResponse::Deny;
  };
}

}  // namespace norva::client
