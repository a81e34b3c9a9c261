#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string_view>

#include "serve/modules/config/toml_error.h"
#include "serve/modules/config/toml_values.h"
#include "serve/modules/config/values.h"

namespace norva::config {

// Enumerated values: a string naming a variant exactly, or a table with one
// entry whose key names the variant and whose value is empty (an empty table,
// inline table or array). Errors are positioned at the value, or at the key
// for an unknown variant in the table form.
TomlResult<AgentReasoningMode> identify_reasoning_mode(std::string_view name,
                                                       std::optional<SourcePosition> at);
TomlResult<LogLevel> identify_log_level(std::string_view name, std::optional<SourcePosition> at);
TomlResult<AgentReasoningMode> read_reasoning_mode_variant(const toml::table& table);
TomlResult<AgentReasoningMode> read_reasoning_mode(const toml::table& table);
TomlResult<LogLevel> read_log_level(const toml::table& table);
TomlResult<AgentReasoningMode> read_optional_reasoning_mode(const toml::node& value);
TomlResult<LogLevel> read_optional_log_level(const toml::node& value);

}  // namespace norva::config
