// The URL-opener plug-in: opens a URL with the user's default handler, the
// page command "open_url", and (with open_links) a page script that sends
// clicked links meant for a new window to the default browser.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/plugin.h"
#include "trellis/url.h"

namespace trellis {

// Application state added by the plug-in; looked up as app.state<Opener>().
class Opener {
 public:
  using Backend = std::function<std::expected<void, std::string>(const std::string& url)>;
  explicit Opener(Backend backend);
  // Opens `url`'s written form (href) with the system's default handler, no
  // program named: what a page wrote never reaches the system as it was
  // written. The error is the system's text. Any thread; does not wait for
  // the handler.
  std::expected<void, std::string> open_url(const Url& url) const;

 private:
  Backend backend_;
};

// Whether "open_url" may open `url`: some pattern matches it whole ("*" is any
// run of characters).
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

// `backend` opens the URLs: the system's own opener
// (trellis::open_with_default_handler) in programs. The page command
// "open_url" (argument `url`) parses its text and opens it only when the
// written form is in the scope of the opener's `allow-default-urls`
// permission (mailto, tel, http and https when the application declares
// none); a text that does not parse is refused with the parser's reason.
std::unique_ptr<Plugin> opener_plugin(bool open_links, Opener::Backend backend);

}  // namespace trellis
