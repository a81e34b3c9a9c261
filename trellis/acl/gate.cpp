/*
 * Splits plug-in command keys and decides each call's route from the key, the caller's origin and
 * the grants found for it.
 */
#include "trellis/acl/gate.h"

#include <fmt/format.h>

namespace trellis {

std::optional<PluginCommand> parse_plugin_key(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return std::nullopt;
  key.remove_prefix(kPrefix.size());
  const auto bar = key.find('|');
  // "plugin:fs|read|x" gives plug-in fs and command read; "plugin:fs" gives plug-in fs and an
  // empty command.
  if (bar == std::string_view::npos) return PluginCommand{std::string(key), {}};
  const std::string_view rest = key.substr(bar + 1);
  return PluginCommand{std::string(key.substr(0, bar)),
                       std::string(rest.substr(0, rest.find('|')))};
}

GateDecision gate_command(std::string_view key, std::string_view window_label,
                          std::string_view webview_label, const CallerOrigin& caller,
                          const PermissionAuthority& authority) {
  const bool granted = !authority.find_grants(key, window_label, webview_label, caller).empty();
  auto plugin = parse_plugin_key(key);
  if (!plugin && caller.local && !authority.has_app_manifest()) return GateApp{std::string(key)};
  // The channel-fetch key passes without a grant and, being a plug-in key, routes as plug-in
  // __TRELLIS__ with command fetch_channel_data.
  if (!granted && key != kChannelFetchCommand)
    return GateRefused{fmt::format("Command {} not allowed by ACL", key)};
  if (plugin) return GatePlugin{std::move(plugin->plugin), std::move(plugin->command)};
  return GateApp{std::string(key)};
}

}  // namespace trellis
