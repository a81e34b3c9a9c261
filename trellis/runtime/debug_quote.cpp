#include <fmt/core.h>

#include <cstdint>

#include "trellis/runtime/runtime.h"

namespace trellis {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, 0 when the first
// byte does not begin one (overlong forms, surrogates and values past U+10FFFF
// count as invalid).
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void append_escaped(std::string& out, char32_t code, std::string_view raw) {
  switch (code) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
  if (control) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
  } else {
    out += raw;
  }
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = utf8_sequence(text, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no valid sequence
      text.remove_prefix(1);
      continue;
    }
    append_escaped(out, code, text.substr(0, length));
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

}  // namespace trellis
