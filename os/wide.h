// Text at the Win32 boundary: the system speaks UTF-16, the rest of the code
// UTF-8. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace os {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace os
