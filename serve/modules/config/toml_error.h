#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::config {

// A place in the document text, both counted from 1.
struct SourcePosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// Why a document could not be parsed or read: the message, where in the text
// (when known), and the keys leading to the fault, outermost first.
struct TomlError {
  std::string message;
  std::optional<SourcePosition> position;
  std::vector<std::string> key_path;
};

template <class T>
using TomlResult = std::expected<T, TomlError>;

// The error as a user reads it: line and column, the offending line of
// `document` with a marker under the column, the message and the key path.
// Spans several lines when there is a position.
std::string render_toml_error(const TomlError& error, std::string_view document);

}  // namespace norva::config
