// The command bridge's pieces that know no platform: the invoke key, the
// script injected into every page, the message format between that script and
// the core, and the classification of the calling page.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "trellis/acl/origin.h"
#include "trellis/command.h"
#include "trellis/context.h"

namespace trellis {

struct AppCore;

// Name of the script message handler the injected script posts to.
inline constexpr const char* kBridgeHandlerName = "trellis";

// A fresh random key for one run: 32 lower-case hex digits.
std::string make_invoke_key();

// The bridge script (offering window.__TRELLIS__.invoke), then every
// plug-in's page script and the context's global scripts, in that order.
std::string page_init_script(const AppCore& core);

// What the injected script posts: {"key","cmd","args"} or, for raw bytes,
// {"key","cmd","bytes":[...]}.
std::string encode_page_message(const std::string& key, const std::string& command,
                                const CommandArgs& args);

struct PageCall {
  std::string command;  // the key as the page sent it
  CommandArgs args;
};
// Error when the message is malformed or lacks the invoke key `key`.
std::expected<PageCall, std::string> decode_page_message(const std::string& message,
                                                         const std::string& key);

// Local content rules for the app-protocol address "trellis://localhost/"
// or, when the front end is a URL, that URL's scheme, host and port.
LocalContentRules local_content_rules(const AppSettings& settings);

// Local or remote; nothing when the page's URL does not parse.
std::optional<CallerOrigin> classify_page_url(const std::string& url,
                                              const LocalContentRules& rules);

}  // namespace trellis
