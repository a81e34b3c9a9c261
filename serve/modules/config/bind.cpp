/*
 * Decides the address the service listens on. NORVA_BIND wins outright; the file's bind_addr is
 * used only while neither NORVA_HOST nor NORVA_PORT is set; otherwise host and port are chosen
 * separately from the environment, the file and the defaults.
 */
#include <optional>
#include <string>

#include "serve/modules/config/resolve_steps.h"
#include "serve/modules/config/text.h"
#include "serve/modules/config/values.h"

namespace norva::config {
namespace {

constexpr std::uint16_t kDefaultPort = 9001;
constexpr std::string_view kDefaultHost = "127.0.0.1";

std::expected<SocketAddress, ConfigError> parse_bind(std::string_view text) {
  if (auto address = parse_socket_address(text)) return *address;
  return std::unexpected<ConfigError>(ConfigError::InvalidBind{std::string(text)});
}

}  // namespace

std::expected<std::uint16_t, ConfigError> parse_env_port(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected<ConfigError>(ConfigError::InvalidPort{std::string(text)});
  };
  std::string_view digits = text;
  // One leading '+' is accepted and leading zeros pass: "+0080" gives 80.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so value stays at most 655359 and cannot wrap.
    if (value > 65535) return invalid();
  }
  if (value == 0) return invalid();
  return static_cast<std::uint16_t>(value);
}

std::expected<IpAddress, ConfigError> parse_host(std::string_view text) {
  // The size test skips the fold for text that cannot match; a match yields kDefaultHost's
  // address.
  if (text.size() == 9 && fold_ascii_case(text) == "localhost") {
    return *parse_ip_address(kDefaultHost);
  }
  if (auto ip = parse_ip_address(text)) return *ip;
  return std::unexpected<ConfigError>(ConfigError::InvalidHost{std::string(text)});
}

std::expected<SocketAddress, ConfigError> resolve_bind_addr(const Environment& env,
                                                            const FileServerConfig& file) {
  if (auto bind = set_var(env, "NORVA_BIND")) return parse_bind(*bind);
  const auto env_host = set_var(env, "NORVA_HOST");
  const auto env_port = set_var(env, "NORVA_PORT");
  if (!env_host && !env_port) {
    if (auto file_bind = trim_non_empty(file.bind_addr)) return parse_bind(*file_bind);
  }
  const std::string host_text = env_host.or_else([&] { return trim_non_empty(file.host); })
                                    .value_or(std::string(kDefaultHost));
  const auto ip = parse_host(host_text);
  // The host is checked first, so a bad host is reported even when the port is bad too.
  if (!ip) return std::unexpected(ip.error());
  std::uint16_t port = file.port.value_or(kDefaultPort);
  if (env_port) {
    const auto parsed = parse_env_port(*env_port);
    if (!parsed) return std::unexpected(parsed.error());
    port = *parsed;
  }
  return SocketAddress{*ip, port};
}

}  // namespace norva::config
