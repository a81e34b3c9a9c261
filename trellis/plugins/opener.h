// The URL-opener plug-in: opens a URL with the user's default handler, the
// page command "open_url", and (with open_links) a page script that sends
// clicked links meant for a new window to the default browser.
#pragma once

#include "trellis/plugin.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace trellis {

// Application state added by the plug-in; looked up as app.state<Opener>().
class Opener {
 public:
  using Backend = std::function<std::expected<void, std::string>(const std::string& url)>;
  explicit Opener(Backend backend);
  // Opens `url` with the system's default handler; the error is the system's text.
  std::expected<void, std::string> open_url(const std::string& url) const;

 private:
  Backend backend_;
};

// With no backend given, GIO's default handler is used.
std::unique_ptr<Plugin> opener_plugin(bool open_links, Opener::Backend backend = {});

}  // namespace trellis
