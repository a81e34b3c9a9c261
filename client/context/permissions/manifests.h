// The permission manifests of the shell's command groups and of the dialog,
// opener and process plug-ins, and the client's one capability.
#pragma once

#include <expected>
#include <string>

#include "trellis/acl/authority.h"
#include "trellis/acl/capability.h"

namespace norva::context {

// The thirteen manifests, complete: every command's allow/deny pair by the
// naming rule, the extra dialog and opener permissions, the default groups.
trellis::ManifestMap build_manifests();

// `main-window`: pages in window "main" showing local content may use
// `core:default` and `dialog:default`.
trellis::Capability main_window_capability();

// The manifests, the grant table resolved from the capability, and no
// permissions of the application's own. Fails only if the capability's data
// is inconsistent (a bad label pattern or reference), which is a build fault.
std::expected<trellis::PermissionAuthority, std::string> build_authority();

}  // namespace norva::context
