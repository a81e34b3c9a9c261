/*
 * Parses and prints IP and socket addresses through the platform's inet_pton and inet_ntop.
 * parse_socket_address splits at the last colon and reads a bracketed host only as IPv6 and a bare
 * host only as IPv4. The printers add brackets only for IPv6, which is the form
 * parse_socket_address expects.
 */
#include "serve/modules/config/socket_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>

namespace norva::config {
namespace {

// Empty text fails here, so an address that ends in a bare colon has no port.
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit check also refuses a sign or spaces. Examples: "65535" gives 65535, "00080" gives 80,
// "0" gives 0, and "65536" gives nothing.
std::optional<std::uint16_t> parse_port_digits(std::string_view text) {
  if (!is_digits(text)) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A digit run too long for unsigned fails with an error code instead of wrapping; the value
  // check then enforces the 16-bit range.
  if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<IpAddress> parse_family(std::string_view text, bool v6) {
  // inet_pton needs a terminated string; an embedded NUL must not cut it short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  // The bytes start zeroed, so an IPv4 address leaves bytes 4 to 15 at zero and the defaulted
  // operator== compares two equal IPv4 addresses as equal.
  IpAddress ip{.is_v6 = v6};
  // inet_pton returns 1 only on success; 0 (bad text) and -1 (bad family) both map to nothing.
  if (inet_pton(v6 ? AF_INET6 : AF_INET, terminated.c_str(), ip.bytes.data()) != 1) {
    return std::nullopt;
  }
  return ip;
}

}  // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  if (auto v4 = parse_family(text, false)) return v4;
  return parse_family(text, true);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  // The last colon is used so that in "[::1]:80" the colons of the address stay in the host. An
  // unbracketed "::1:80" gives the host "::1", which fails as IPv4.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port_digits(text.substr(colon + 1));
  if (!port) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  std::optional<IpAddress> ip;
  if (host.starts_with('[') && host.ends_with(']') && host.size() >= 2) {
    ip = parse_family(host.substr(1, host.size() - 2), true);
  } else {
    ip = parse_family(host, false);
  }
  if (!ip) return std::nullopt;
  return SocketAddress{*ip, *port};
}

std::string to_string(const IpAddress& ip) {
  // INET6_ADDRSTRLEN fits either family. The zeroed buffer yields an empty string if inet_ntop
  // writes nothing.
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(ip.is_v6 ? AF_INET6 : AF_INET, ip.bytes.data(), buffer, sizeof buffer);
  return buffer;
}

std::string to_string(const SocketAddress& address) {
  const std::string ip = to_string(address.ip);
  const std::string port = std::to_string(address.port);
  return address.ip.is_v6 ? "[" + ip + "]:" + port : ip + ":" + port;
}

}  // namespace norva::config
