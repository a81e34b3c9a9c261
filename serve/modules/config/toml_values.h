#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/modules/config/toml_error.h"

namespace norva::config {

// Where a value or key starts in the document, when the parser knows it.
std::optional<SourcePosition> position_of(const toml::source_region& source);

// A table's entries in the order the document gives them (the parser keeps
// them sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_order(
    const toml::table& table);

// How "invalid type: {}, expected {}" names a value found: `string "a\"b"`,
// "integer `7`", "floating point `2.0`", "boolean `true`", "sequence", "map".
std::string describe_value(const toml::node& value);

// "invalid type: <description>, expected <expected>", positioned at `value`.
TomlError invalid_type(const toml::node& value, std::string_view expected);

// Field value readers: each takes exactly one kind of value and fails with a
// positioned error otherwise (see the expectation named in each).
TomlResult<std::string> read_text_value(const toml::node& value);            // "a string"
TomlResult<std::filesystem::path> read_path_value(const toml::node& value);  // "path string"
TomlResult<std::uint16_t> read_port_value(const toml::node& value);          // "u16", 0..65535
TomlResult<std::vector<std::string>> read_text_list_value(const toml::node& value);  // "a sequence"
TomlResult<bool> read_bool_value(const toml::node& value);                           // "a boolean"

}  // namespace norva::config
