// Permission records: what a command group or plug-in declares about its
// commands (permissions, groups) in the form the command gate reads.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// One named permission; the two command lists are never absent, the optional
// fields are absent unless the manifest sets them (present-and-empty differs).
struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allowed_commands;  // bare command names
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::uint8_t>> platforms;  // one code per platform
  std::optional<std::uint64_t> version;                // at least 1 when present
  friend bool operator==(const CommandPermission&, const CommandPermission&) = default;
};

// A named list of members granted as a whole. A member without ':' is a
// permission of the group's own manifest; "KEY:GROUP" (split at the last
// ':') names a group of manifest KEY, "default" meaning its default group.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // in the given order, never sorted
  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

// std::string's ordering compares bytes as unsigned values with a proper
// prefix first, which is the order permission data is kept in.
struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::optional<nlohmann::json> global_scope_schema;
  std::map<std::string, CommandPermission> permissions;  // by identifier
  std::map<std::string, PermissionGroup> groups;         // besides the default
  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Manifests by key: "core", "core:NAME" for a built-in command group, the
// plug-in's name for a plug-in.
using ManifestMap = std::map<std::string, PermissionManifest>;

// The name a page uses for the commands of a manifest: its key without a
// leading "core:" ("core:window" -> "window", "dialog" -> "dialog").
std::string_view plugin_name_of(std::string_view manifest_key);

// "plugin:" + plugin + "|" + command.
std::string command_key(std::string_view plugin, std::string_view command);

// A group member that refers to another manifest's group, split at its last
// ':'; nothing for a member that names a permission of its own manifest.
struct GroupReference {
  std::string_view manifest_key, group;
};
std::optional<GroupReference> split_group_reference(std::string_view member);

// The group `group` of `manifest` ("default" is the default group); nullptr
// when there is none. The pointer lives as long as the manifest.
const PermissionGroup* find_group(const PermissionManifest& manifest, std::string_view group);

}  // namespace trellis
