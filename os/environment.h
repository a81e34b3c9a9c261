// What the process learns from its surroundings: environment variables, the
// user's profile folder and the current folder, behind one small interface
// passed in by the caller, so that code reading them runs in tests on an
// environment of the test's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's raw bytes (an empty value is a value), or nothing when it
  // is absent. On Windows the name's case does not matter, and a value that
  // is not Unicode keeps its lone surrogates as their own three bytes, so no
  // UTF-8 check accepts it.
  virtual std::optional<std::string> get(std::string_view name) const = 0;

  // Sets the variable, replacing any value it had; children started later
  // inherit it.
  virtual void set(std::string_view name, std::string_view value) = 0;

  // The current user's profile (home) folder, when the system knows one: the
  // password database's home folder on POSIX, the Profile known folder on
  // Windows. Never a variable.
  virtual std::optional<std::filesystem::path> profile_dir() const = 0;

  // The current folder, or nothing when it cannot be determined.
  virtual std::optional<std::filesystem::path> current_dir() const = 0;
};

// The process's own environment; lives as long as the program. Reading and
// writing are not synchronised with other threads: write only while no other
// thread reads the environment (the C library's rule).
Environment& process_environment();

}  // namespace os
