// Text at the Win32 boundary: the system speaks UTF-16, Trellis UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "os/wide.h"

namespace trellis::win32 {

// UTF-8 to UTF-16 and back, with U+FFFD for what does not convert.
using os::narrow;
using os::widen;

// os_error_text of GetLastError().
std::string last_error_text();

}  // namespace trellis::win32
