#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/environment.h"

namespace norva::config {

// The operating-system facilities the configuration reads: environment
// variables, the user's profile folder and the current folder. Passed in so
// the resolution can be exercised without touching the real process
// (os::process_environment() is the real one).
using Environment = os::Environment;

// A variable's value when it exists and is valid UTF-8; nothing otherwise.
std::optional<std::string> unicode_var(const Environment& env, std::string_view name);

// A variable's trimmed value when it exists, is valid UTF-8 and is not empty
// once trimmed; nothing otherwise.
std::optional<std::string> set_var(const Environment& env, std::string_view name);

// The whole file's bytes, or os_error_text of the failure.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace norva::config
