/*
 * Turns a TomlError into the text a user reads. With a position, it shows line and column, then
 * the offending source line framed by a gutter as wide as the line number, then a caret under the
 * column. The message and the dotted key path come after. Without a position only the header,
 * message and key path appear.
 */
#include "serve/modules/config/toml_error.h"

#include <fmt/core.h>

namespace norva::config {
namespace {

std::string_view line_of(std::string_view document, std::uint32_t line) {
  // Skips line - 1 newlines. A line past the end gives an empty view, and a trailing '\r' is
  // dropped for CRLF documents.
  for (std::uint32_t n = 1; n < line; ++n) {
    const std::size_t newline = document.find('\n');
    if (newline == std::string_view::npos) return {};
    document.remove_prefix(newline + 1);
  }
  std::string_view text = document.substr(0, document.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// Blanks as wide as the first `column - 1` characters of `text`, keeping tabs
// so the marker lines up with what a terminal shows.
std::string marker_indent(std::string_view text, std::uint32_t column) {
  std::string indent;
  std::uint32_t characters = 0;
  for (char c : text) {
    // Columns count characters, not bytes, so only lead bytes advance the count. Past the line's
    // end, spaces pad out to column - 1; for example, column 3 on "\tab" gives a tab then a space.
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_character && ++characters >= column) break;
    if (starts_character) indent += c == '\t' ? '\t' : ' ';
  }
  while (characters + 1 < column) indent += ' ', ++characters;
  return indent;
}

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string dotted(const std::vector<std::string>& keys) {
  std::string path;
  for (const std::string& key : keys) {
    if (!path.empty()) path += '.';
    // Keys that are empty or contain characters outside A-Z, a-z, 0-9, '_' and '-' are quoted; for
    // example, {"a", "b c"} becomes a."b c".
    path += is_bare_key(key) ? key : fmt::format("\"{}\"", key);
  }
  return path;
}

}  // namespace

std::string render_toml_error(const TomlError& error, std::string_view document) {
  std::string text = "TOML parse error";
  if (error.position) {
    const SourcePosition pos = *error.position;
    const std::string_view source = line_of(document, pos.line);
    const std::string number = std::to_string(pos.line);
    const std::string gutter(number.size(), ' ');
    text += fmt::format(" at line {}, column {}\n{} |\n{} | {}\n{} | {}^", pos.line, pos.column,
                        gutter, number, source, gutter, marker_indent(source, pos.column));
  }
  text += '\n';
  text += error.message;
  if (!error.key_path.empty()) text += fmt::format("\nin key `{}`", dotted(error.key_path));
  return text;
}

}  // namespace norva::config
