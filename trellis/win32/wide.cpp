/*
 * Turns the calling thread's last Win32 error code into system text.
 */
#include "trellis/win32/wide.h"

#include <windows.h>

#include "os/error_text.h"

namespace trellis::win32 {

std::string last_error_text() { return os::os_error_text(static_cast<int>(::GetLastError())); }

}  // namespace trellis::win32
