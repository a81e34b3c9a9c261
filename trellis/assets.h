// Embedded pages as served at the app-protocol address "trellis://localhost/".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trellis/backend.h"
#include "trellis/context.h"

namespace trellis {

inline constexpr std::string_view kAppProtocolScheme = "trellis";
inline constexpr std::string_view kAppProtocolAddress = "trellis://localhost/";

// Content type by the path's extension (lower or upper case);
// "application/octet-stream" for an unknown one.
std::string content_type_for(std::string_view path);

// The decompressed bytes of `path` with their content type; a path ending in
// "/" names that folder's "index.html". Nothing when the provider has none.
std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view path);

}  // namespace trellis
