#pragma once

// The local service's configuration: environment (after ".env") over one
// TOML file over built-in defaults, decided setting by setting.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "serve/modules/config/config_error.h"
#include "serve/modules/config/environment.h"
#include "serve/modules/config/file_config.h"
#include "serve/modules/config/socket_address.h"
#include "serve/modules/config/values.h"

namespace norva::config {

// The resolved configuration; produced only by the resolution below.
struct ServeConfig {
  std::filesystem::path workdir;
  std::filesystem::path data_root;
  std::filesystem::path database_path;
  SocketAddress bind_addr;
  std::optional<std::filesystem::path> ui_root;
  std::optional<std::string> secret_key;
  std::optional<std::filesystem::path> chrome_path;
  bool chrome_headless = false;
  std::vector<std::string> cors_origins;
  LogLevel log_level = LogLevel::info;
  AgentReasoningMode agent_reasoning_mode = AgentReasoningMode::medium;
  std::string cdn_base_url;
  std::optional<std::string> platform_url;
  std::optional<std::string> platform_token;
};

// Where the file layer comes from when no environment variable names a file.
struct ConfigSource {
  struct File {
    std::filesystem::path path;  // read and parse this file
  };
  struct Embedded {};  // parse the built-in "norva.prod.toml"
  std::variant<File, Embedded> choice;
};

// The label under which errors of the built-in text are reported.
inline constexpr std::string_view kEmbeddedConfigLabel = "<embedded:norva.prod.toml>";

// Reads one file as UTF-8 and reads it strictly as a FileConfig. Fails with
// ConfigError::ReadFile (path, system error) or ConfigError::ParseFile
// (path, the reader's multi-line text with line, column and source line).
std::expected<FileConfig, ConfigError> load_config_file(const std::filesystem::path& path);

// Parses the built-in text; a failure is ConfigError::ParseFile under
// kEmbeddedConfigLabel.
std::expected<FileConfig, ConfigError> load_embedded_config();

// Resolves every setting from `env`, the file layer and the defaults; the
// first fault is returned and nothing after it is read. Creates nothing.
std::expected<ServeConfig, ConfigError> resolve_serve_config(ConfigSource source,
                                                             const Environment& env);
std::expected<ServeConfig, ConfigError> resolve_serve_config(ConfigSource source);

// Loads ".env" into `env`, then picks the first existing regular file of
// `first_candidate` and <current folder>/serve/assert/config/norva.prod.toml,
// else the built-in text. Never fails.
ConfigSource choose_config_source(Environment& env, const std::filesystem::path& first_candidate);

// choose_config_source with the candidate fixed at build time (this module's
// source folder, "../../assert/config/norva.prod.toml") and the real process.
ConfigSource default_config_source();

// The one entry point: default_config_source, then resolve_serve_config.
// Variables taken from ".env" stay set even when the resolution fails. Call
// before other threads read or write the environment.
std::expected<ServeConfig, ConfigError> load_serve_config(Environment& env);
std::expected<ServeConfig, ConfigError> load_serve_config();

// `workdir` joined with "logs"; touches no file system.
std::filesystem::path logs_dir(const ServeConfig& config);

}  // namespace norva::config
