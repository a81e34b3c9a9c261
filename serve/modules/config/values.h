#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/modules/config/config_error.h"

namespace norva::config {

enum class LogLevel { error, warn, info, debug, trace };

enum class AgentReasoningMode { high, medium, low };

// The lower-case name of a level or mode ("warn", "medium").
std::string_view to_string(LogLevel level);
std::string_view to_string(AgentReasoningMode mode);

// Trims Unicode white space from both ends; no text, or nothing left, gives
// no text.
std::optional<std::string> trim_non_empty(std::optional<std::string_view> text);

// "~", "$HOME", "${HOME}" give `home`; those markers followed by "/" give
// `home` joined with the rest. Anything else is returned unchanged.
std::filesystem::path expand_home(const std::filesystem::path& path,
                                  const std::filesystem::path& home);

// ASCII case is ignored, the text is not trimmed. Fails with
// ConfigError::InvalidLogLevel carrying the text as received.
std::expected<LogLevel, ConfigError> parse_log_level(std::string_view text);

// 1/true/yes and 0/false/no, ASCII case ignored, not trimmed. Fails with
// ConfigError::InvalidBool carrying `name` and the text as received.
std::expected<bool, ConfigError> parse_bool_setting(std::string_view name, std::string_view text);

// Trims, ignores ASCII case; also takes "all-medium" (high) and
// "partial-medium" (medium). Fails with ConfigError::InvalidReasoningMode
// carrying the text as received, before trimming.
std::expected<AgentReasoningMode, ConfigError> parse_reasoning_mode(std::string_view text);

// One step of `split_cors_origins`: the next non-empty trimmed piece between
// commas, consuming it (and its comma) from `rest`; nothing once used up.
std::optional<std::string> next_cors_origin(std::string_view& rest);

// Comma-separated pieces, trimmed, empty ones dropped, order and duplicates kept.
std::vector<std::string> split_cors_origins(std::string_view text);

}  // namespace norva::config
