// The URL Standard's host parser.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace trellis::url_detail {

// Parses the host text of an authority and returns its written form: a
// lower-case ASCII domain (international names through UTS #46, non-
// transitional), a dotted-decimal IPv4 address, a bracketed compressed IPv6
// address, or, when `special` is false, the percent-encoded opaque host.
// The error is the parser's reason: "invalid IPv6 address", "invalid IPv4
// address", "invalid domain character", "invalid international domain name".
std::expected<std::string, std::string> parse_host(std::string_view input, bool special);

// UTS #46 ToASCII as the URL Standard calls it: an empty result or a failed
// conversion gives "invalid international domain name".
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace trellis::url_detail
