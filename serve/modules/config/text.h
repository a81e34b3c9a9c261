#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::config {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes
};

// The character whose encoding starts at byte `pos`, or nothing when the
// bytes there are no well-formed UTF-8 sequence (or `pos` is past the end).
std::optional<Utf8Char> decode_utf8(std::string_view bytes, std::size_t pos);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode White_Space characters from both ends of UTF-8 `text`.
// Never fails; bytes that are not valid UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

// Copy of `text` with only the ASCII letters A-Z turned into a-z.
std::string fold_ascii_case(std::string_view text);

}  // namespace norva::config
