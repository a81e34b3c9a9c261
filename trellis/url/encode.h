// Percent-encoding and UTF-8 helpers shared by the URL parser's states.
#pragma once

#include <string>
#include <string_view>

namespace trellis::url_detail {

// The encode sets of the URL Standard, each a superset of the one before it
// except SpecialQuery (Query plus the apostrophe) and Fragment.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// True when `byte` must be written as %XX under `set`. Bytes above 0x7E are
// always encoded, so a UTF-8 sequence is encoded byte by byte.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` to `out`, as %XX (upper-case hex) when the set requires it.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Decodes every "%XX" with two hex digits; other "%" stay as they are.
std::string percent_decode(std::string_view input);

// Returns `input` with every ill-formed UTF-8 sequence replaced by U+FFFD, so
// that later steps only see scalar values.
std::string to_valid_utf8(std::string_view input);

bool is_ascii_alpha(char c);
bool is_ascii_digit(char c);
bool is_ascii_hex_digit(char c);
char ascii_lower(char c);

}  // namespace trellis::url_detail
