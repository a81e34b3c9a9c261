// The application's own address ("trellis://localhost/") in a web view that
// knows it only as a registered scheme: which embedded file a request names.
#pragma once

#include <optional>
#include <string>

#include "trellis/backend.h"

namespace trellis::win32 {

// The embedded file that `url` names, with its content type; nothing for an
// address of another host or scheme, or a path the application has no file for.
std::optional<ServedAsset> app_request(const std::string& url, BackendHost& host);

}  // namespace trellis::win32
