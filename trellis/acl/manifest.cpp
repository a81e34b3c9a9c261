/*
 * Helpers for naming commands and for following group members across manifests.
 */
#include "trellis/acl/manifest.h"

namespace trellis {

std::string_view plugin_name_of(std::string_view manifest_key) {
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  return manifest_key;
}

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  // ("win", "title") gives "plugin:win|title".
  key.append(plugin).append("|").append(command);
  return key;
}

std::optional<GroupReference> split_group_reference(std::string_view member) {
  // The last colon splits, so "core:win:default" names manifest "core:win" and group "default";
  // both views point into `member`.
  const auto colon = member.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return GroupReference{member.substr(0, colon), member.substr(colon + 1)};
}

const PermissionGroup* find_group(const PermissionManifest& manifest, std::string_view group) {
  // "default" never looks into groups, even if groups holds an entry of that name.
  if (group == "default") return manifest.default_group ? &*manifest.default_group : nullptr;
  const auto it = manifest.groups.find(std::string(group));
  return it == manifest.groups.end() ? nullptr : &it->second;
}

}  // namespace trellis
