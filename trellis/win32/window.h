// The application icon of the executable's resources.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "trellis/context.h"

namespace trellis::win32 {

// The application icon's resource id (IDI_APPLICATION's value).
inline constexpr int kAppIconResource = 32512;

struct IconSize {
  int width = 0, height = 0;
};

// The system's large-icon metrics (SM_CXICON, SM_CYICON), each on its own:
// zero or less becomes 32.
IconSize icon_metrics();

// The icon resource `id` of this executable at `size`, as RGBA rows top to
// bottom; the error names the step that failed with the system's text.
std::expected<Image, std::string> load_icon_image(int id, IconSize size);

// The icon resource kAppIconResource of this executable at `size`, for a
// window class; null when there is none.
HICON load_app_icon(IconSize size);

}  // namespace trellis::win32
