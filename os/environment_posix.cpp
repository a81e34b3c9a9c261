/*
 * Implements the environment interface with the C library's getenv and setenv, the password
 * database and std::filesystem; process_environment hands out one function-local static instance.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/environment.h"

namespace os {
namespace {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // getenv needs a NUL-terminated name, so the view is copied; the value is copied out at once
    // because a later setenv may replace the storage it points into.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  void set(std::string_view name, std::string_view value) override {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  }

  std::optional<std::filesystem::path> profile_dir() const override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes is then used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry for the user, or an empty home folder all give nothing.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
  }

  std::optional<std::filesystem::path> current_dir() const override {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return path;
  }
};

}  // namespace

Environment& process_environment() {
  static PosixEnvironment environment;
  return environment;
}

}  // namespace os
