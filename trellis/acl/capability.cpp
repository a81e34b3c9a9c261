/*
 * Turns capabilities into a grant table in two stages per capability. Expander walks the
 * permission references, opening groups recursively across manifests and appending each permission
 * it reaches to reached, in order; it refuses unknown names and groups that reach themselves. Each
 * reached permission is then recorded: its scope values go to the manifest's global scopes or to a
 * fresh command scope, and its allowed and denied commands receive copies of the capability's
 * grant.
 */
#include "trellis/acl/capability.h"

#include <fmt/format.h>

#include <algorithm>

namespace trellis {
namespace {

struct Reached {
  std::string_view manifest_key;
  const CommandPermission* permission;
};

class Expander {
 public:
  explicit Expander(const ManifestMap& manifests) : manifests_(manifests) {}

  std::expected<void, std::string> reference(std::string_view ref) {
    const auto split = split_group_reference(ref);
    if (!split)
      return std::unexpected(fmt::format("permission reference {} names no manifest", ref));
    const auto manifest = manifests_.find(std::string(split->manifest_key));
    if (manifest == manifests_.end())
      return std::unexpected(fmt::format("permission reference {}: unknown manifest", ref));
    // A group wins over a permission with the same identifier.
    if (const PermissionGroup* group = find_group(manifest->second, split->group))
      return expand_group(manifest->first, manifest->second, *group);
    const auto perm = manifest->second.permissions.find(std::string(split->group));
    if (perm == manifest->second.permissions.end())
      return std::unexpected(fmt::format("permission reference {}: unknown identifier", ref));
    reached.push_back({manifest->first, &perm->second});
    return {};
  }

  std::vector<Reached> reached;

 private:
  std::expected<void, std::string> expand_group(std::string_view key, const PermissionManifest& m,
                                                const PermissionGroup& group) {
    // A group met again while its own members are being expanded refers back
    // to itself; the same group reached twice side by side is no cycle.
    if (std::ranges::find(path_, &group) != path_.end())
      return std::unexpected(
          fmt::format("group {}:{} refers back to itself", key, group.identifier));
    // path_ holds only the groups still open. The pop also runs when expansion fails, and a group
    // met again after its expansion has finished is accepted.
    path_.push_back(&group);
    auto expanded = expand_members(key, m, group);
    path_.pop_back();
    return expanded;
  }

  std::expected<void, std::string> expand_members(std::string_view key, const PermissionManifest& m,
                                                  const PermissionGroup& group) {
    for (const std::string& member : group.members) {
      // A member containing ':' is a full reference and may name a group of any manifest; a bare
      // member names only a permission of this manifest, never a group.
      if (member.find(':') != std::string::npos) {
        if (auto r = reference(member); !r) return r;
        continue;
      }
      const auto perm = m.permissions.find(member);
      if (perm == m.permissions.end())
        return std::unexpected(
            fmt::format("group {}:{}: unknown permission {}", key, group.identifier, member));
      reached.push_back({key, &perm->second});
    }
    return {};
  }

  const ManifestMap& manifests_;
  std::vector<const PermissionGroup*> path_;  // groups being expanded, outermost first
};

std::expected<std::vector<Glob>, std::string> compile_all(const std::vector<std::string>& texts) {
  std::vector<Glob> globs;
  for (const std::string& text : texts) {
    auto glob = Glob::compile(text);
    if (!glob) return std::unexpected(glob.error());
    globs.push_back(std::move(*glob));
  }
  return globs;
}

void add_grant(GrantMap& map, std::string key, const CommandGrant& grant) {
  auto& list = map[std::move(key)];
  // Identical grants under one key are stored once, so a permission reached twice in one
  // capability adds nothing new; scoped grants differ by scope_id and are not merged.
  if (std::ranges::find(list, grant) == list.end()) list.push_back(grant);
}

void add_scope(ScopeValues& into, const CommandPermission& p) {
  if (p.scope_allow)
    into.allow.insert(into.allow.end(), p.scope_allow->begin(), p.scope_allow->end());
  if (p.scope_deny) into.deny.insert(into.deny.end(), p.scope_deny->begin(), p.scope_deny->end());
}

void grant_permission(GrantTable& table, const Reached& r, CommandGrant grant) {
  const CommandPermission& p = *r.permission;
  const bool scoped = p.scope_allow || p.scope_deny;
  const bool commands = !p.allowed_commands.empty() || !p.denied_commands.empty();
  // Scope values with no command apply to the whole manifest and produce no grant.
  if (scoped && !commands) return add_scope(table.global_scopes[std::string(r.manifest_key)], p);
  if (scoped) {
    // Ids count from 1 and stay unique because each new id creates exactly one entry: the first
    // scoped permission gets 1, the next 2.
    grant.scope_id = table.command_scopes.size() + 1;
    add_scope(table.command_scopes[*grant.scope_id], p);
  }
  const std::string_view plugin = plugin_name_of(r.manifest_key);
  for (const std::string& c : p.allowed_commands)
    add_grant(table.allowed, command_key(plugin, c), grant);
  for (const std::string& c : p.denied_commands)
    add_grant(table.denied, command_key(plugin, c), grant);
}

}  // namespace

std::expected<GrantTable, std::string> resolve_capabilities(
    const ManifestMap& manifests, std::span<const Capability> capabilities) {
  GrantTable table;
  for (const Capability& cap : capabilities) {
    CommandGrant grant;
    // Fails on the first bad window or webview pattern, before any reference is expanded.
    auto windows = compile_all(cap.windows);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = compile_all(cap.webviews);
    if (!webviews) return std::unexpected(webviews.error());
    grant.windows = std::move(*windows);
    grant.webviews = std::move(*webviews);
    grant.origin = cap.origin;
    Expander expander(manifests);
    for (const std::string& ref : cap.permissions)
      if (auto r = expander.reference(ref); !r) return std::unexpected(r.error());
    // Grants are recorded only after every reference of the capability has expanded. grant is
    // copied per permission, so a scope_id never carries over.
    for (const Reached& r : expander.reached) grant_permission(table, r, grant);
  }
  return table;
}

}  // namespace trellis
