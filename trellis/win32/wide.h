// Text at the Win32 boundary: the system speaks UTF-16, Trellis UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace trellis::win32 {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// os_error_text of GetLastError().
std::string last_error_text();

}  // namespace trellis::win32
