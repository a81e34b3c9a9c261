// Trellis's own command groups, reached from pages as "plugin:app|...".
#pragma once

#include <memory>
#include <string_view>

#include "trellis/plugin.h"

namespace trellis {

// Trellis's own version, answered by "plugin:app|trellis_version".
inline constexpr std::string_view kTrellisVersion = "0.1.0";

// The "app" group: name, version, identifier and trellis_version, taken
// from the application context. Every other command of the group is not
// taken, so the bridge answers "Command {} not found".
std::unique_ptr<Plugin> core_app_plugin();

}  // namespace trellis
