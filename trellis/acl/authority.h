// The permission data the command gate consults: manifests by key and the
// resolved grant maps. Not thread-safe: the shell keeps it behind a lock and
// holds that lock for every call below.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "trellis/acl/grants.h"
#include "trellis/acl/manifest.h"

namespace trellis {

// Scope values resolved into the form one command wants, by that form's type;
// filled lazily by whoever first resolves them.
using ScopeCache = std::map<std::type_index, std::any>;

class PermissionAuthority {
 public:
  // Empty: no manifest, no grant; every plug-in call is refused.
  PermissionAuthority() = default;
  // Takes the manifests and the resolved table whole; scope caches start empty.
  PermissionAuthority(ManifestMap manifests, GrantTable table);

  // Grants matching one call, in list order; empty when the key is absent,
  // when no grant serves the caller's origin and labels, or when a denied
  // grant serves the caller's origin (whatever the labels).
  std::vector<CommandGrant> find_grants(std::string_view key, std::string_view window_label,
                                        std::string_view webview_label,
                                        const CallerOrigin& caller) const;

  // Adds, after build, grants for pages of exactly `origin` ("http://127.0.0.1:4321")
  // in the window labelled exactly `window_label`, one per command key.
  void add_remote_grant(std::string origin, std::string window_label,
                        std::vector<std::string> command_keys);

  bool has_app_manifest() const { return has_app_manifest_; }
  const ManifestMap& manifests() const { return manifests_; }
  const GrantMap& allowed() const { return allowed_; }
  const GrantMap& denied() const { return denied_; }
  const std::map<std::uint64_t, ScopeValues>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ScopeValues>& global_scopes() const { return global_scopes_; }
  // The cache of scope `scope_id`, or of the global scopes; created on first use.
  ScopeCache& command_scope_cache(std::uint64_t scope_id) {
    return command_scope_caches_[scope_id];
  }
  ScopeCache& global_scope_cache() { return global_scope_cache_; }

 private:
  ManifestMap manifests_;
  GrantMap allowed_, denied_;
  std::map<std::uint64_t, ScopeValues> command_scopes_;
  std::map<std::string, ScopeValues> global_scopes_;
  std::map<std::uint64_t, ScopeCache> command_scope_caches_;
  ScopeCache global_scope_cache_;
  bool has_app_manifest_ = false;
};

}  // namespace trellis
