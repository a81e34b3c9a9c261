/*
 * Opens a URL with the desktop's default handler through GIO, and gives back GLib's error message,
 * or a generic one, on failure.
 */
#include <gio/gio.h>

#include "trellis/platform.h"

namespace trellis {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "failed to open " + url;
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace trellis
