/*
 * Answers grant lookups from the maps taken over from a resolved grant table, and lets remote
 * grants be added afterwards.
 */
#include "trellis/acl/authority.h"

#include <algorithm>

namespace trellis {

PermissionAuthority::PermissionAuthority(ManifestMap manifests, GrantTable table)
    : manifests_(std::move(manifests)),
      allowed_(std::move(table.allowed)),
      denied_(std::move(table.denied)),
      command_scopes_(std::move(table.command_scopes)),
      global_scopes_(std::move(table.global_scopes)),
      has_app_manifest_(table.has_app_manifest) {}

std::vector<CommandGrant> PermissionAuthority::find_grants(std::string_view key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallerOrigin& caller) const {
  const std::string key_text(key);
  // A denied grant that serves the origin refuses the call before any allowed grant is looked at.
  // The key is copied into a string for both map lookups.
  if (const auto denied = denied_.find(key_text); denied != denied_.end()) {
    const auto serves = [&caller](const CommandGrant& g) { return g.serves(caller); };
    if (std::ranges::any_of(denied->second, serves)) return {};
  }
  std::vector<CommandGrant> found;
  if (const auto allowed = allowed_.find(key_text); allowed != allowed_.end()) {
    for (const CommandGrant& grant : allowed->second)
      if (grant.serves(caller) && grant.matches_labels(window_label, webview_label))
        found.push_back(grant);
  }
  return found;
}

void PermissionAuthority::add_remote_grant(std::string origin, std::string window_label,
                                           std::vector<std::string> command_keys) {
  CommandGrant grant;
  // The grant carries one literal window pattern and no webview patterns, and the same grant is
  // appended under every listed key; a key absent from allowed_ gets a new list.
  grant.windows.push_back(Glob::literal(window_label));
  grant.origin = RemoteOrigin{std::move(origin)};
  for (std::string& key : command_keys) allowed_[std::move(key)].push_back(grant);
}

}  // namespace trellis
