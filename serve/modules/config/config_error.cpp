/*
 * Turns a ConfigError into its English text: std::visit hands the held kind to MessageOf, which
 * has one overload per alternative, so a kind added to the variant without an overload fails to
 * compile.
 */
#include "serve/modules/config/config_error.h"

#include <fmt/core.h>

#include "os/path_text.h"

namespace norva::config {
namespace {

struct MessageOf {
  std::string operator()(const ConfigError::CreateDir& e) const {
    // Paths go through path_to_utf8, so Windows names print as UTF-8 and converting them does not
    // throw.
    return fmt::format("failed to create directory {}: {}", os::path_to_utf8(e.path), e.error);
  }
  std::string operator()(const ConfigError::InvalidBind& e) const {
    return fmt::format("bind address must be a socket address, got {}", e.value);
  }
  std::string operator()(const ConfigError::InvalidHost& e) const {
    return fmt::format("server host must be an IP address or localhost, got {}", e.value);
  }
  std::string operator()(const ConfigError::InvalidPort& e) const {
    // Example: InvalidPort{"0"} reads "server port must be an integer between 1 and 65535, got 0".
    return fmt::format("server port must be an integer between 1 and 65535, got {}", e.value);
  }
  std::string operator()(const ConfigError::InvalidLogLevel& e) const {
    return fmt::format("log level must be error, warn, info, debug or trace, got {}", e.value);
  }
  std::string operator()(const ConfigError::InvalidReasoningMode& e) const {
    return fmt::format("agent reasoning mode must be high, medium or low, got {}", e.value);
  }
  std::string operator()(const ConfigError::InvalidBool& e) const {
    return fmt::format("boolean setting {} must be true or false, got {}", e.name, e.value);
  }
  std::string operator()(const ConfigError::ReadFile& e) const {
    return fmt::format("failed to read config file {}: {}", os::path_to_utf8(e.path), e.error);
  }
  std::string operator()(const ConfigError::ParseFile& e) const {
    // The reader's text is inserted as it is, so this message may span several lines.
    return fmt::format("failed to parse config file {}: {}", os::path_to_utf8(e.path), e.error);
  }
};

}  // namespace

std::string ConfigError::message() const { return std::visit(MessageOf{}, kind_); }

}  // namespace norva::config
