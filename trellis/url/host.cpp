/*
 * Turns host text into its written form. A bracketed IPv6 address is parsed and rewritten. For
 * non-special schemes the result is an opaque host, with forbidden bytes refused and the rest
 * percent-encoded. For special schemes the text is percent-decoded, repaired to valid UTF-8 and
 * converted to ASCII, then parsed as IPv4 when its last label is a number. Each failure returns
 * one of four fixed reason strings.
 */
#include "trellis/url/host.h"

#include <algorithm>
#include <cstdlib>

#include "trellis/url/encode.h"
#include "trellis/url/idna.h"
#include "trellis/url/ip.h"

namespace trellis::url_detail {

namespace {

constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainChar = "invalid domain character";
constexpr const char* kInvalidIdn = "invalid international domain name";

bool is_forbidden_host_byte(unsigned char b) {
  return b == 0 || b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '#' || b == '/' ||
         b == ':' || b == '<' || b == '>' || b == '?' || b == '@' || b == '[' || b == '\\' ||
         b == ']' || b == '^' || b == '|';
}

// Domains forbid more than opaque hosts do: every control byte, '%' and DEL as well.
bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b < 0x20 || b == '%' || b == 0x7F;
}

bool has_forbidden_domain_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return is_forbidden_domain_byte(static_cast<unsigned char>(c));
  });
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_ace_label(std::string_view lower) {
  // Checks only where a label starts, so "a.xn--b" counts and "axn--b" does not; the `<=` lets a
  // trailing dot yield an empty last label.
  for (std::size_t start = 0; start <= lower.size();) {
    if (lower.substr(start, 4) == "xn--") return true;
    std::size_t dot = lower.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  for (char c : input) {
    auto b = static_cast<unsigned char>(c);
    if (is_forbidden_host_byte(b)) return std::unexpected(kInvalidDomainChar);
    // Only bytes below 0x20 or above 0x7E are encoded here; '%' and other ASCII stay as written.
    append_encoded(out, b, EncodeSet::C0Control);
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string lower(domain);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  // ASCII names without punycode labels map to themselves in lower case; the
  // IDNA library is kept for the rest, as it rejects some ASCII that hosts
  // may hold (underscores, empty labels).
  if (is_ascii(lower) && !has_ace_label(lower)) {
    // An empty name, as from an empty host text, fails.
    if (lower.empty()) return std::unexpected(kInvalidIdn);
    return lower;
  }
  auto result = idna_to_ascii(lower);
  if (!result || result->empty()) return std::unexpected(kInvalidIdn);
  return *result;
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(kInvalidIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(kInvalidIpv6);
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes first, so "%41" becomes "A", and "%2F" becomes a '/' that the next check
  // refuses.
  std::string domain = to_valid_utf8(percent_decode(input));
  // ASCII survives the UTS #46 mapping unchanged but for case, so a forbidden
  // byte is reported as such even where the IDNA library would refuse it.
  if (has_forbidden_domain_byte(domain)) return std::unexpected(kInvalidDomainChar);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (has_forbidden_domain_byte(*ascii)) return std::unexpected(kInvalidDomainChar);
  if (!ends_in_a_number(*ascii)) return ascii;
  auto ipv4 = parse_ipv4(*ascii);
  if (!ipv4) return std::unexpected(kInvalidIpv4);
  return serialize_ipv4(*ipv4);
}

}  // namespace trellis::url_detail
