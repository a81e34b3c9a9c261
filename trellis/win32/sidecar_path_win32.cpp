/*
 * Locates a sidecar beside the running program. The program's path is read with a buffer that
 * grows until the path fits, and its folder is joined with the name plus ".exe".
 */
#include <windows.h>

#include <vector>

#include "trellis/plugins/sidecar.h"
#include "trellis/win32/wide.h"

namespace trellis {

namespace {
constexpr const char* kExecutableSuffix = ".exe";
}  // namespace

std::expected<std::filesystem::path, std::string> sidecar_path_beside(
    const std::filesystem::path& executable, const std::string& name) {
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty() || !executable.has_filename()) {
    return std::unexpected("current executable path has no parent");
  }
  return folder / win32::widen(name + kExecutableSuffix);
}

std::expected<std::filesystem::path, std::string> sidecar_path(const std::string& name) {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD size =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::unexpected(win32::last_error_text());
    // A result equal to the buffer size means the path was cut short. For example, 260 of 260
    // doubles the buffer to 520 and reads again.
    if (size < buffer.size()) return sidecar_path_beside(std::wstring(buffer.data(), size), name);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace trellis
