// The URL Standard's IP address forms: IPv4 with its hex, octal and short
// forms, IPv6 with "::" compression and an embedded dotted quad.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellis::url_detail {

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// True when the last dot-separated label (ignoring one trailing empty label)
// is all decimal digits or a "0x" hexadecimal number: the host must then be
// an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Parses an IPv4 host; nothing when it is not a valid address (a part that is
// no number, more than four parts, or a value out of range).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);  // dotted decimal

// Parses the text between the brackets of an IPv6 host; nothing when invalid.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view input);
// Lower-case hex, the first longest run of two or more zero pieces as "::";
// no brackets.
std::string serialize_ipv6(const Ipv6Pieces& address);

}  // namespace trellis::url_detail
