#include <windows.h>

#include <string_view>

#include "os/error_text.h"
#include "os/wide.h"

namespace os {
// Takes an int like the POSIX version; the number is shown as the system's
// unsigned code, so an HRESULT reads as the system writes it.
std::string os_error_text(int error_number) {
  const DWORD code = static_cast<DWORD>(error_number);
  wchar_t* text = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text, text != nullptr ? size : 0);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.remove_suffix(1);
  std::string result = narrow(message);
  ::LocalFree(text);
  if (result.empty()) result = "Unknown error " + std::to_string(code);
  return result + " (os error " + std::to_string(code) + ")";
}

// A C library value (std::filesystem and std::thread give them here as
// well) is no code of the system's: the same number names another error
// there, so it is left out.
std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return os_error_text(error.value());
  return error.message();
}

}  // namespace os
