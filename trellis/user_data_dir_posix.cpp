#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "trellis/user_data_dir.h"

namespace trellis {
namespace {

// The password database's home, for a process started without HOME.
std::string account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return {};
  return found->pw_dir;
}

}  // namespace

// The XDG rule: XDG_DATA_HOME when set, else ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home) return std::filesystem::path(data_home);
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : account_home();
  if (base.empty()) return std::unexpected("no user data folder");
  return std::filesystem::path(base) / ".local" / "share";
}

}  // namespace trellis
