#pragma once

#include <expected>

#include "serve/modules/config/config_error.h"
#include "serve/modules/config/environment.h"
#include "serve/modules/config/file_config.h"
#include "serve/modules/config/socket_address.h"

namespace norva::config {

// `NORVA_BIND`; else `NORVA_HOST`/`NORVA_PORT` over the file's `bindAddr`,
// `host` and `port`; else 127.0.0.1:9001. The host is checked before the port.
std::expected<SocketAddress, ConfigError> resolve_bind_addr(const Environment& env,
                                                            const FileServerConfig& file);

// An environment port: optional "+", ASCII digits only, 1 to 65535.
std::expected<std::uint16_t, ConfigError> parse_env_port(std::string_view text);

// A host text: "localhost" in any ASCII case, or an IP address without brackets.
std::expected<IpAddress, ConfigError> parse_host(std::string_view text);

}  // namespace norva::config
