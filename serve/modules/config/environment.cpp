#include "serve/modules/config/environment.h"

#include <fmt/core.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "serve/modules/config/text.h"
#include "serve/modules/config/values.h"

namespace norva::config {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void ProcessEnvironment::set(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

std::optional<std::filesystem::path> ProcessEnvironment::profile_dir() const {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> ProcessEnvironment::current_dir() const {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return path;
}

std::optional<std::string> unicode_var(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> set_var(const Environment& env, std::string_view name) {
  auto value = unicode_var(env, name);
  if (!value) return std::nullopt;
  return trim_non_empty(*value);
}

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may not live in `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace norva::config
