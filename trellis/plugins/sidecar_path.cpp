#include <system_error>

#include "os/error_text.h"
#include "trellis/plugins/sidecar.h"

namespace trellis {

namespace {
// Empty on this platform; kept apart so the name rule reads as on every other.
constexpr const char* kExecutableSuffix = "";
}  // namespace

std::expected<std::filesystem::path, std::string> sidecar_path_beside(
    const std::filesystem::path& executable, const std::string& name) {
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty() || !executable.has_filename()) {
    return std::unexpected("current executable path has no parent");
  }
  return folder / (name + kExecutableSuffix);
}

std::expected<std::filesystem::path, std::string> sidecar_path(const std::string& name) {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os::os_error_text(ec.value()));
  return sidecar_path_beside(executable, name);
}

}  // namespace trellis
