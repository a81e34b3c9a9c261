/*
 * UTF-8 helpers for config parsing: a strict one-character decoder, a whole-string validity check,
 * trimming of Unicode White_Space at both ends, and ASCII-only case folding. decode_at does the
 * work for the others. It rejects overlong forms, surrogates and code points above U+10FFFF, so
 * trimming stops at the first malformed byte instead of skipping past it.
 */
#include "serve/modules/config/text.h"

#include <cstdint>
#include <optional>

namespace norva::config {
namespace {

using Decoded = Utf8Char;

// The caller must keep pos inside s. The lead byte fixes the sequence length and the smallest code
// point that length may encode; for example, C0 80 decodes to 0, which is below min 0x80, so it is
// refused as overlong.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[pos + i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Start of the character that ends just before `end` (continuation bytes
// are skipped backwards).
std::size_t start_of_last(std::string_view s, std::size_t end) {
  // Steps back over at most three continuation bytes, enough for a four-byte character. end must
  // be above zero.
  std::size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return std::nullopt;
  return decode_at(bytes, pos);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto decoded = decode_at(bytes, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = start_of_last(text, end);
    const auto decoded = decode_at(text, start);
    // The length check refuses a start reached through stray continuation bytes whose character
    // would not end exactly at `end`, so malformed tails are kept.
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string fold_ascii_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace norva::config
