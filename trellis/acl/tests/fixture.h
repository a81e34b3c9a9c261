// A small manifest map for the tests of the permission layer.
#pragma once

#include "trellis/acl/manifest.h"

namespace trellis::testing {

// Fills the identifier and one allowed command; the optional fields stay absent.
inline CommandPermission allow(std::string id, std::string command) {
  return {std::move(id), {std::move(command)}, {}};
}
// Same as allow, with the command in the denied list instead.
inline CommandPermission deny(std::string id, std::string command) {
  return {std::move(id), {}, {std::move(command)}};
}

inline PermissionManifest manifest(std::vector<CommandPermission> perms,
                                   std::vector<std::string> default_members) {
  PermissionManifest m;
  m.default_group = PermissionGroup{"default", "", std::move(default_members)};
  // Permissions are keyed by identifier; if two share an identifier, emplace keeps the first.
  for (auto& p : perms) m.permissions.emplace(p.identifier, std::move(p));
  return m;
}

// core:default -> core:win:default; "tools" has an extra group and a scope.
inline ManifestMap small_manifests() {
  ManifestMap map;
  // The core manifest has only a default group, which forwards to core:win's default group.
  map["core"] = manifest({}, {"core:win:default"});
  map["core:win"] = manifest(
      {allow("allow-title", "title"), allow("allow-close", "close"), deny("deny-close", "close")},
      {"allow-title"});
  PermissionManifest tools = manifest(
      {allow("allow-run", "run"),
       deny("deny-run", "run"),
       allow("allow-peek", "peek"),
       {"allow-urls", {}, {}, std::nullopt, std::vector<nlohmann::json>{{{"url", "https://*"}}}}},
      {"allow-run", "allow-urls"});
  // locked mixes a denial of run with an allowance of peek.
  tools.groups["locked"] = PermissionGroup{"locked", "", {"deny-run", "allow-peek"}};
  map["tools"] = std::move(tools);
  return map;
}

}  // namespace trellis::testing
