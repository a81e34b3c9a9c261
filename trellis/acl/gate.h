// The command gate: decides, for one call from a page, where it goes.
//
// Usage from the command bridge, once per call that carries the invoke key:
//   const CallerOrigin caller = classify_page(page_address, local_rules);
//   GateDecision d;
//   { std::lock_guard lock(authority_mutex);
//     d = gate_command(key, window_label, webview_label, caller, authority); }
//   if (auto* r = std::get_if<GateRefused>(&d)) reply_error(r->message);
//   else if (auto* p = std::get_if<GatePlugin>(&d)) route(p->plugin, p->command);
//   else route_to_app(std::get<GateApp>(d).command);
// Routing answers "Command {} not found" (bare command name) when no
// receiver takes a call that passed; the gate never produces that text.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "trellis/acl/authority.h"

namespace trellis {

// The command by which a page fetches data a native command streams to it;
// it passes from every page.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TRELLIS__|fetch_channel_data";

// A plug-in key split as the bridge routes it: the plug-in name runs up to the
// first "|", the command from there up to the next "|" or the end.
struct PluginCommand {
  std::string plugin, command;  // command empty when the key has no "|"
};
// Nothing when the key does not begin with "plugin:" (an application command).
std::optional<PluginCommand> parse_plugin_key(std::string_view key);

struct GateApp {
  std::string command;  // the key as sent: a bare application command name
};
struct GatePlugin {
  std::string plugin, command;
};
struct GateRefused {
  std::string message;  // "Command {key} not allowed by ACL"
};
using GateDecision = std::variant<GateApp, GatePlugin, GateRefused>;

// Pure decision for one call; the caller holds the authority's lock. An
// application command from local content passes unchecked unless the
// application declares permissions of its own; every other call needs a grant
// (the channel-fetch command excepted).
GateDecision gate_command(std::string_view key, std::string_view window_label,
                          std::string_view webview_label, const CallerOrigin& caller,
                          const PermissionAuthority& authority);

}  // namespace trellis
