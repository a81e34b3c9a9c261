/*
 * Turns parsed TOML nodes into typed configuration values and builds the positioned errors for
 * nodes of the wrong kind. Each read_*_value checks the node's kind, then returns the value or an
 * invalid_type error, whose message names the found value through describe_value. describe_value
 * renders strings with quoted_literal and floats with plain_float. Positions come from
 * position_of, which drops regions without a line.
 */
#include "serve/modules/config/toml_values.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "os/path_text.h"
#include "serve/modules/config/text.h"

namespace norva::config {
namespace {

std::optional<SourcePosition> node_position(const toml::node& value) {
  return position_of(value.source());
}

TomlError error_at(std::string message, std::optional<SourcePosition> at) {
  return TomlError{std::move(message), at, {}};
}
// Not printable, or a combining mark: shown as \u{...} so the message stays
// readable and unambiguous.
bool needs_unicode_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x483 && c <= 0x489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    // When decode_utf8 gives nothing, one byte is consumed as its own code point, so a stray byte
    // in 0x80..0x9F, or 0xAD, is escaped and any other is copied raw.
    const auto ch = decode_utf8(text, pos);
    const std::size_t length = ch ? ch->length : 1;
    const char32_t c = ch ? ch->code_point : static_cast<unsigned char>(text[pos]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (needs_unicode_escape(c)) {
          // Doubled braces are fmt's escapes; the hex is lower-case and unpadded.
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(pos, length));
        }
    }
    pos += length;
  }
  return out + "\"";
}

// Plain decimal notation of the shortest digits that read back as `value`:
// the exact binary value would show digits nobody wrote (1e23 is
// 99999999999999991611392 in binary).
std::string plain_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 32> buffer{};
  // With no precision given, scientific to_chars writes the shortest digits that read back to
  // value, and 32 chars hold any such form.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view shortest(buffer.data(), result.ptr);  // "-d.ddde+XX"
  const std::size_t e = shortest.find('e');
  std::string digits;
  for (char c : shortest.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  int exponent = 0;
  // Skips a '+' after the 'e', which from_chars rejects, but leaves a '-' for it to read.
  std::from_chars(shortest.data() + e + (shortest[e + 1] == '+' ? 2 : 1),
                  shortest.data() + shortest.size(), exponent);
  // The point goes after `exponent + 1` of the digits.
  const int point = exponent + 1;
  std::string text = shortest.starts_with('-') ? "-" : "";
  // From 1.5e-03 (digits 15, point -2) this gives 0.0015; from 1.2345e+02 (point 3) it gives
  // 123.45.
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // Whole numbers gain zeros and .0: 2e+00 gives 2.0, and 1e+23 gives 1 followed by 23 zeros and
    // .0.
    text += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

}  // namespace

std::optional<SourcePosition> position_of(const toml::source_region& source) {
  if (source.begin.line == 0) return std::nullopt;
  return SourcePosition{source.begin.line, source.begin.column};
}

std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_order(
    const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
  // The sort is stable, so keys whose starts compare equal, such as ones with no recorded
  // position, keep the table's own order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

std::string describe_value(const toml::node& value) {
  // Kinds are tried in turn; anything else, tables and date or time values alike, is called a map.
  if (const auto* s = value.as_string()) return "string " + quoted_literal(s->get());
  if (const auto* i = value.as_integer()) return fmt::format("integer `{}`", i->get());
  if (const auto* f = value.as_floating_point()) {
    return fmt::format("floating point `{}`", plain_float(f->get()));
  }
  if (const auto* b = value.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (value.is_array()) return "sequence";
  return "map";
}

TomlError invalid_type(const toml::node& value, std::string_view expected) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe_value(value), expected),
                  node_position(value));
}

TomlResult<std::string> read_text_value(const toml::node& value) {
  if (const auto* s = value.as_string()) return s->get();
  return std::unexpected(invalid_type(value, "a string"));
}

TomlResult<std::filesystem::path> read_path_value(const toml::node& value) {
  if (const auto* s = value.as_string()) return os::path_from_utf8(s->get());
  return std::unexpected(invalid_type(value, "path string"));
}

TomlResult<std::uint16_t> read_port_value(const toml::node& value) {
  const auto* i = value.as_integer();
  if (i == nullptr) return std::unexpected(invalid_type(value, "u16"));
  // The range is checked before the narrowing cast, so 70000 or -1 fails as an invalid value
  // rather than an invalid type.
  if (i->get() < 0 || i->get() > 65535) {
    return std::unexpected(error_at(
        fmt::format("invalid value: integer `{}`, expected u16", i->get()), node_position(value)));
  }
  return static_cast<std::uint16_t>(i->get());
}

TomlResult<std::vector<std::string>> read_text_list_value(const toml::node& value) {
  const auto* array = value.as_array();
  if (array == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  // An empty array gives an empty list; the first non-string element stops the read with an error
  // at that element expecting a string.
  for (const toml::node& element : *array) {
    auto text = read_text_value(element);
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

TomlResult<bool> read_bool_value(const toml::node& value) {
  if (const auto* b = value.as_boolean()) return b->get();
  return std::unexpected(invalid_type(value, "a boolean"));
}

}  // namespace norva::config
