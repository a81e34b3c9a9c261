/*
 * Reads a whole file on Windows through a wide-character path, in 16384-byte chunks. When opening
 * or reading fails, it returns the error text for GetLastError.
 */
#include <windows.h>

#include "os/error_text.h"
#include "serve/modules/config/environment.h"

namespace norva::config {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  // The share flags let other processes read, write or delete the file while it is open here.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(os::os_error_text(static_cast<int>(::GetLastError())));
  std::string text;
  char buffer[16384];
  while (true) {
    DWORD count = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      return std::unexpected(os::os_error_text(static_cast<int>(error)));
    }
    // A ReadFile call that succeeds with zero bytes marks end of file.
    if (count == 0) break;
    text.append(buffer, count);
  }
  ::CloseHandle(file);
  return text;
}

}  // namespace norva::config
