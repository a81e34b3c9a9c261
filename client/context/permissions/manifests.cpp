/*
 * Turns each entry of kManifestSpecs into a permission manifest under the spec's key, then
 * resolves the main-window capability against those manifests into the grant table of a
 * PermissionAuthority. Each listed command gets an "allow-" and a "deny-" permission; extras are
 * inserted afterwards, so an extra with a generated identifier replaces it. build_authority
 * resolves the capability before moving the manifests into the authority.
 */
#include "client/context/permissions/manifests.h"

#include <algorithm>

#include "client/context/names.h"
#include "client/context/permissions/manifest_data.h"

namespace norva::context {
namespace {

// Example: "open_url" becomes "open-url", giving "allow-open-url" and "deny-open-url".
std::string rule_suffix(std::string_view command) {
  std::string suffix(command);
  std::ranges::replace(suffix, '_', '-');
  return suffix;
}

// The key is a separate copy of the identifier, so it does not depend on p, which is moved into
// the value; insert_or_assign lets a later permission with the same identifier overwrite an
// earlier one.
void insert(trellis::PermissionManifest& m, trellis::CommandPermission p) {
  std::string id = p.identifier;
  m.permissions.insert_or_assign(std::move(id), std::move(p));
}

trellis::PermissionManifest build_manifest(const ManifestSpec& spec) {
  trellis::PermissionManifest m;
  m.default_group = trellis::PermissionGroup{
      "default", "", {spec.default_members.begin(), spec.default_members.end()}};
  for (const std::string_view c : spec.commands) {
    insert(m, {"allow-" + rule_suffix(c), {std::string(c)}, {}});
    insert(m, {"deny-" + rule_suffix(c), {}, {std::string(c)}});
  }
  for (const ExtraPermission& extra : spec.extras) {
    trellis::CommandPermission p{std::string(extra.identifier), {}, {}};
    // An empty allows or denies adds no entry, so an extra can be allow-only, deny-only or
    // neither.
    if (!extra.allows.empty()) p.allowed_commands.emplace_back(extra.allows);
    if (!extra.denies.empty()) p.denied_commands.emplace_back(extra.denies);
    // Without URLs scope_allow stays unset rather than empty; each URL becomes a {"url": ...}
    // object.
    if (!extra.scope_urls.empty()) {
      p.scope_allow.emplace();
      for (const std::string_view url : extra.scope_urls)
        p.scope_allow->push_back(nlohmann::json{{"url", url}});
    }
    insert(m, std::move(p));
  }
  return m;
}

}  // namespace

trellis::ManifestMap build_manifests() {
  trellis::ManifestMap map;
  // emplace keeps the first manifest if a key repeats.
  for (const ManifestSpec& spec : kManifestSpecs) map.emplace(spec.key, build_manifest(spec));
  return map;
}

trellis::Capability main_window_capability() {
  return {"main-window",
          {std::string(kMainWindow)},
          {},
          trellis::LocalOrigin{},
          {"core:default", "dialog:default"}};
}

std::expected<trellis::PermissionAuthority, std::string> build_authority() {
  trellis::ManifestMap manifests = build_manifests();
  const trellis::Capability capability = main_window_capability();
  // One capability only, passed as a one-element span over the local.
  auto table = trellis::resolve_capabilities(manifests, std::span(&capability, 1));
  if (!table) return std::unexpected(table.error());
  return trellis::PermissionAuthority(std::move(manifests), std::move(*table));
}

}  // namespace norva::context
