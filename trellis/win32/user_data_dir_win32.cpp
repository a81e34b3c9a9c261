#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "os/error_text.h"
#include "trellis/user_data_dir.h"
#include "trellis/win32/wide.h"

namespace trellis {

// The LocalAppData known folder as the system's known-folder service reports
// it; LOCALAPPDATA is not read.
std::expected<std::filesystem::path, std::string> user_data_dir() {
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    return std::unexpected(os::os_error_text(static_cast<int>(result)));
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace trellis
