/*
 * Decides byte by byte which characters each encode set turns into %XX, with the narrower sets
 * built by calling one another (query inside path inside userinfo). It also provides the
 * percent-decoding and UTF-8 repair that the host parser runs before the IDNA step.
 */
#include "trellis/url/encode.h"

#include <utility>

namespace trellis::url_detail {

namespace {

bool in_query_set(unsigned char b) {
  return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes taken by the UTF-8 sequence at the start of `s` and whether it is
// well formed; an ill-formed one covers its maximal valid prefix, so that it
// becomes one U+FFFD as a UTF-8 decoder would make it.
std::pair<std::size_t, bool> utf8_sequence(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, true};
  // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and those above 0xF4
  // count as one bad byte each.
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (len == 0 || b0 > 0xF4) return {1, false};
  // Only the second byte has a narrower range: after E0 it must be A0 or more and after F0 90 or
  // more (no overlong forms); after F4 it must be at most 8F (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;  // no surrogates
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {i, false};
    auto b = static_cast<unsigned char>(s[i]);
    // The bad byte is not consumed, so it starts the next sequence: the bytes E2 82 followed by
    // 'A' give U+FFFD and then "A".
    if (b < lo || b > hi) return {i, false};
    lo = 0x80, hi = 0xBF;
  }
  return {len, true};
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  // Controls and every byte from 0x7F up are encoded under every set, C0Control included.
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
      return in_query_set(b);
    case EncodeSet::SpecialQuery:
      return in_query_set(b) || b == '\'';
    case EncodeSet::Path:
      return in_path_set(b);
    case EncodeSet::Userinfo:
      return in_userinfo_set(b);
  }
  return true;
}

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  // The high nibble comes first: 0xE9 becomes "%E9", and a space becomes "%20".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both hex digits must be present: "%41" gives "A", while "%4" at the end or "%zz" stay as
    // written.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      // The decoded byte can be any value, including part of a broken UTF-8 sequence.
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    auto [len, valid] = utf8_sequence(in);
    if (valid) {
      out.append(in.substr(0, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    in.remove_prefix(len);
  }
  return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) { return hex_value(c) >= 0; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace trellis::url_detail
