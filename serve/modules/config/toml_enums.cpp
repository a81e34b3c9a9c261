/*
 * Reads the two enumerated settings, agent reasoning mode and log level, from TOML values. A
 * string is matched exactly against a fixed name table. A table must hold exactly one entry whose
 * key names the variant and whose value is empty. Shared templates take an EnumNames table, so
 * both enums follow one path: read_optional_* picks the form, then read_enum_table checks the
 * entry count, the variant and the emptiness. Each error is a TomlError with a position and an
 * empty key path.
 */
#include "serve/modules/config/toml_enums.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace norva::config {
namespace {

std::optional<SourcePosition> node_position(const toml::node& value) {
  return position_of(value.source());
}

TomlError error_at(std::string message, std::optional<SourcePosition> at) {
  return TomlError{std::move(message), at, {}};
}

// The kind name of "expected table, found {}".
std::string_view kind_name(const toml::node& value) {
  if (value.is_string()) return "string";
  if (value.is_integer()) return "integer";
  if (value.is_floating_point()) return "float";
  if (value.is_boolean()) return "boolean";
  return "datetime";
}

// An array written as [[header]] sections: its elements are standard tables.
bool is_array_of_tables(const toml::array& array) {
  // An empty array gives false here; check_empty_entry accepts empty arrays before calling this.
  return !array.empty() && std::all_of(array.begin(), array.end(), [](const toml::node& e) {
    return e.is_table() && !e.as_table()->is_inline();
  });
}

// The entry value of an enumeration's table form must be empty.
std::optional<TomlError> check_empty_entry(const toml::node& value) {
  const auto at = node_position(value);
  if (const auto* table = value.as_table()) {
    if (table->empty()) return std::nullopt;
    return error_at("expected empty table", at);
  }
  if (const auto* array = value.as_array()) {
    if (array->empty()) return std::nullopt;
    // A non-empty array of [[ ]] tables is reported as an array. Any other non-empty array,
    // including one of inline tables, is reported as 'expected empty table'.
    return error_at(is_array_of_tables(*array) ? "expected empty array" : "expected empty table",
                    at);
  }
  return error_at(fmt::format("expected table, found {}", kind_name(value)), at);
}

template <class Enum, std::size_t N>
struct EnumNames {
  std::array<std::pair<std::string_view, Enum>, N> variants;
  std::string_view expected;
};

// Names match exactly, with no case folding or trimming. `expected` is the list quoted in the
// unknown-variant message.
constexpr EnumNames<AgentReasoningMode, 3> kReasoningModes{{{{"high", AgentReasoningMode::high},
                                                             {"medium", AgentReasoningMode::medium},
                                                             {"low", AgentReasoningMode::low}}},
                                                           "one of `high`, `medium`, `low`"};

constexpr EnumNames<LogLevel, 5> kLogLevels{{{{"error", LogLevel::error},
                                              {"warn", LogLevel::warn},
                                              {"info", LogLevel::info},
                                              {"debug", LogLevel::debug},
                                              {"trace", LogLevel::trace}}},
                                            "one of `error`, `warn`, `info`, `debug`, `trace`"};

template <class Enum, std::size_t N>
TomlResult<Enum> identify(const EnumNames<Enum, N>& names, std::string_view name,
                          std::optional<SourcePosition> at) {
  for (const auto& [text, variant] : names.variants) {
    // Linear scan in table order; for example, 'Warn' matches nothing and yields "unknown variant
    // `Warn`, expected one of `error`, ...".
    if (text == name) return variant;
  }
  return std::unexpected(
      error_at(fmt::format("unknown variant `{}`, expected {}", name, names.expected), at));
}

template <class Enum, std::size_t N>
TomlResult<Enum> variant_of_single_entry(const EnumNames<Enum, N>& names,
                                         const toml::table& table) {
  // The caller must pass a non-empty table. The error uses the key's position, so an unknown name
  // is marked where it was written.
  const toml::key& key = table.begin()->first;
  return identify(names, key.str(), position_of(key.source()));
}

template <class Enum>
TomlResult<Enum> read_enum_table(const toml::table& table,
                                 TomlResult<Enum> (*variant_of)(const toml::table&)) {
  const auto at = node_position(table);
  // Count errors are positioned at the table itself, not at any key.
  if (table.empty())
    return std::unexpected(error_at("wanted exactly 1 element, found 0 elements", at));
  if (table.size() > 1) {
    return std::unexpected(error_at("wanted exactly 1 element, more than 1 element", at));
  }
  // The variant is checked before the entry's value, so an unknown key is reported even when its
  // value is also non-empty.
  auto variant = variant_of(table);
  if (!variant) return variant;
  if (auto fault = check_empty_entry(table.begin()->second)) return std::unexpected(*fault);
  return variant;
}

TomlResult<LogLevel> log_level_variant(const toml::table& table) {
  return variant_of_single_entry(kLogLevels, table);
}

}  // namespace

TomlResult<AgentReasoningMode> identify_reasoning_mode(std::string_view name,
                                                       std::optional<SourcePosition> at) {
  return identify(kReasoningModes, name, at);
}

TomlResult<LogLevel> identify_log_level(std::string_view name, std::optional<SourcePosition> at) {
  return identify(kLogLevels, name, at);
}

TomlResult<AgentReasoningMode> read_reasoning_mode_variant(const toml::table& table) {
  return variant_of_single_entry(kReasoningModes, table);
}

TomlResult<AgentReasoningMode> read_reasoning_mode(const toml::table& table) {
  return read_enum_table<AgentReasoningMode>(table, &read_reasoning_mode_variant);
}

TomlResult<LogLevel> read_log_level(const toml::table& table) {
  return read_enum_table<LogLevel>(table, &log_level_variant);
}

TomlResult<AgentReasoningMode> read_optional_reasoning_mode(const toml::node& value) {
  // Only a string or a table is accepted; any other kind, arrays included, fails at the value's
  // position.
  if (const auto* s = value.as_string())
    return identify_reasoning_mode(s->get(), node_position(value));
  if (const auto* t = value.as_table()) return read_reasoning_mode(*t);
  return std::unexpected(error_at("wanted string or table", node_position(value)));
}

TomlResult<LogLevel> read_optional_log_level(const toml::node& value) {
  if (const auto* s = value.as_string()) return identify_log_level(s->get(), node_position(value));
  if (const auto* t = value.as_table()) return read_log_level(*t);
  return std::unexpected(error_at("wanted string or table", node_position(value)));
}

}  // namespace norva::config
