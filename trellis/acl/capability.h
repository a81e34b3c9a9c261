// Capabilities: which permission groups pages in which windows may use. The
// shell resolves them, with the manifests, into a grant table.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "trellis/acl/grants.h"
#include "trellis/acl/manifest.h"

namespace trellis {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // label patterns (see Glob)
  std::vector<std::string> webviews;  // label patterns
  GrantOrigin origin = LocalOrigin{};
  // "KEY:ID" references, expanded in order: ID names a group of manifest KEY
  // ("default" for its default group) or else one of its permissions.
  std::vector<std::string> permissions;
};

// Expands every capability's references down to permissions and gives each
// command they allow (deny) a grant in `allowed` (`denied`) under its command
// key. A permission's scope values become a command scope for its commands,
// or, when it names no command, global scope values of its manifest.
// Fails on an invalid label pattern, a reference to a missing manifest,
// group or permission, or a group that refers back to itself.
std::expected<GrantTable, std::string> resolve_capabilities(
    const ManifestMap& manifests, std::span<const Capability> capabilities);

}  // namespace trellis
