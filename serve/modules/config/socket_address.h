#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norva::config {

// An IP address of version 4 or 6 (for version 4 only the first 4 bytes count).
struct IpAddress {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IP address with a port; an IPv6 one has flow information and zone 0.
struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// The standard text forms: IPv4 dotted-decimal or IPv6 (no brackets, no zone).
// Host names are not resolved. Nothing on any other text.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// "a.b.c.d:port" or "[v6]:port" with a decimal port (0 included). Nothing on
// any other text, host names included.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// "127.0.0.1" or "::1".
std::string to_string(const IpAddress& ip);

// "127.0.0.1:9001" or "[::1]:9001".
std::string to_string(const SocketAddress& address);

}  // namespace norva::config
