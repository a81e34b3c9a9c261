#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norva::config {

// The operating-system facilities the configuration reads: environment
// variables, the user's profile folder and the current folder. Passed in so
// the resolution can be exercised without touching the real process.
class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's raw bytes, or nothing when it is absent.
  virtual std::optional<std::string> get(std::string_view name) const = 0;

  // Sets the variable, replacing any value it had.
  virtual void set(std::string_view name, std::string_view value) = 0;

  // The current user's profile (home) folder, when the system knows one.
  virtual std::optional<std::filesystem::path> profile_dir() const = 0;

  // The current folder, or nothing when it cannot be determined.
  virtual std::optional<std::filesystem::path> current_dir() const = 0;
};

// The real process: its environment, the user's profile folder (the password
// database's home folder; on Windows the Profile known folder) and the
// process's current folder. Callers must not read or write the
// environment from another thread meanwhile.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string_view name, std::string_view value) override;
  std::optional<std::filesystem::path> profile_dir() const override;
  std::optional<std::filesystem::path> current_dir() const override;
};

// A variable's value when it exists and is valid UTF-8; nothing otherwise.
std::optional<std::string> unicode_var(const Environment& env, std::string_view name);

// A variable's trimmed value when it exists, is valid UTF-8 and is not empty
// once trimmed; nothing otherwise.
std::optional<std::string> set_var(const Environment& env, std::string_view name);

// The whole file's bytes, or os_error_text of the failure.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace norva::config
