/*
 * A generic table and array reader for records of the file schema, driven by one RecordSpec per
 * record. read_section sorts a node by kind: tables go to read_record_table, arrays to
 * read_record_positionally, and every other kind is refused. Errors gain a position and a key path
 * on their way out, so a nested fault reports every key above it.
 */
#pragma once

// One algorithm reads every record of the file schema; a RecordSpec says
// what differs between them.

#include <fmt/core.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "serve/modules/config/toml_error.h"
#include "serve/modules/config/toml_values.h"

namespace norva::config {

// identify must return a place below fields.size(), because that place indexes the filled flags
// and fields. read_field must accept every such place.
template <class Record>
struct RecordSpec {
  std::string_view message_name;             // "struct FileCdnConfig"
  std::string_view expected;                 // "`baseUrl`", "one of `a`, `b`, `c`"
  std::span<const std::string_view> fields;  // field keys in record order
  TomlResult<std::size_t> (*identify)(const toml::key& key);
  TomlResult<void> (*read_field)(Record& record, std::size_t field, const toml::node& value);
};

// The place of the field whose key equals `key` exactly, else the
// unknown-field error positioned at the key.
inline TomlResult<std::size_t> identify_among(std::span<const std::string_view> keys,
                                              std::string_view expected, const toml::key& key) {
  const auto found = std::find(keys.begin(), keys.end(), key.str());
  if (found != keys.end()) return static_cast<std::size_t>(found - keys.begin());
  return std::unexpected(
      TomlError{fmt::format("unknown field `{}`, expected {}", key.str(), expected),
                position_of(key.source()),
                {}});
}

// Stores a field reader's result into `slot`, passing its error on.
template <class T, class Slot>
TomlResult<void> store(TomlResult<T> result, Slot& slot) {
  if (!result) return std::unexpected(std::move(result.error()));
  slot = std::move(*result);
  return {};
}

template <class Record>
TomlResult<Record> read_record_table(const toml::table& table, const RecordSpec<Record>& spec,
                                     std::optional<SourcePosition> table_position) {
  // Value-initialized, so every optional member starts empty and keys left out of the table stay
  // unset.
  Record record{};
  std::vector<bool> filled(spec.fields.size(), false);
  for (const auto& [key, value] : entries_in_order(table)) {
    auto field = spec.identify(*key);
    if (!field) return std::unexpected(std::move(field.error()));
    // The duplicate error points at the table, not at the second key; in FileConfig, agent
    // followed by codex ends up here.
    if (filled[*field]) {
      return std::unexpected(
          TomlError{fmt::format("duplicate field `{}`", spec.fields[*field]), table_position, {}});
    }
    if (auto read = spec.read_field(record, *field, *value); !read) {
      TomlError error = std::move(read.error());
      // The reader's own position wins, then the value's, then the key's when the value gives
      // none.
      if (!error.position) error.position = position_of(value->source());
      if (!error.position) error.position = position_of(key->source());
      // Each table level prepends its key. For a bad port under [server], the inner loop adds port
      // and the outer loop adds server, giving the path server, port.
      error.key_path.insert(error.key_path.begin(), std::string(key->str()));
      return std::unexpected(std::move(error));
    }
    filled[*field] = true;
  }
  return record;
}

// Elements fill the fields in order; surplus elements are never looked at.
template <class Record>
TomlResult<Record> read_record_positionally(const toml::array& array,
                                            const RecordSpec<Record>& spec) {
  Record record{};
  // A four-field record read from a six-element array uses elements 0 to 3, while a two-element
  // array fills only the first two fields.
  const std::size_t count = std::min(array.size(), spec.fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (auto read = spec.read_field(record, i, array[i]); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  return record;
}

template <class Record>
TomlResult<Record> read_section_by_kind(const toml::node& value, const RecordSpec<Record>& spec) {
  if (const auto* table = value.as_table()) {
    return read_record_table(*table, spec, position_of(value.source()));
  }
  if (const auto* array = value.as_array()) return read_record_positionally(*array, spec);
  // Dates and times are refused with this unknown-field message, without a position, instead of
  // the invalid-type error that other kinds get.
  if (value.is_date() || value.is_time() || value.is_date_time()) {
    return std::unexpected(TomlError{
        fmt::format("unknown field `$__toml_private_datetime`, expected {}", spec.expected),
        std::nullopt,
        {}});
  }
  return std::unexpected(invalid_type(value, spec.message_name));
}

template <class Record>
TomlResult<Record> read_section(const toml::node& value, const RecordSpec<Record>& spec) {
  auto result = read_section_by_kind(value, spec);
  // Positional errors and refused kinds arrive without a position, so they take the section
  // value's position.
  if (!result && !result.error().position) result.error().position = position_of(value.source());
  return result;
}

}  // namespace norva::config
