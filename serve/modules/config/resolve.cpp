/*
 * Builds a ServeConfig from three layers: built-in defaults, a FileConfig from the chosen file or
 * the embedded text, and NORVA_* environment variables, where a set variable wins over the file.
 * resolve_serve_config loads the file and finds the home folder. It then runs the location,
 * service and mode steps in that order and finishes with the CDN and platform settings. The first
 * failing step's ConfigError is returned, and the partly filled config is discarded.
 */
#include <string>

#include "os/path_text.h"
#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/config.h"
#include "serve/modules/config/resolve_steps.h"
#include "serve/modules/config/text.h"

namespace norva::config {
namespace {

namespace fs = std::filesystem;

std::expected<FileConfig, ConfigError> load_file_layer(const ConfigSource& source,
                                                       const Environment& env) {
  // NORVA_CONFIG_FILE wins over NORVA_CONFIG. Without either, a File source is loaded, and any
  // other source uses the embedded text.
  auto named = set_var(env, "NORVA_CONFIG_FILE");
  if (!named) named = set_var(env, "NORVA_CONFIG");
  // A named file is taken as written: no home expansion, relative to the
  // current folder, and no fallback when it fails.
  if (named) return load_config_file(os::path_from_utf8(*named));
  if (const auto* file = std::get_if<ConfigSource::File>(&source.choice)) {
    return load_config_file(file->path);
  }
  return load_embedded_config();
}

fs::path home_folder(const Environment& env) {
  if (auto home = set_var(env, "HOME")) return os::path_from_utf8(*home);
  if (auto profile = set_var(env, "USERPROFILE")) return os::path_from_utf8(*profile);
  // The order is HOME, then USERPROFILE, then env.profile_dir(), and finally the current folder .
  // when all of these are missing.
  return env.profile_dir().value_or(fs::path("."));
}

// Environment over file, both through expand_home; nothing when neither.
std::optional<fs::path> path_setting(const Environment& env, std::string_view name,
                                     const std::optional<fs::path>& file_value,
                                     const fs::path& home) {
  if (auto value = set_var(env, name)) return expand_home(os::path_from_utf8(*value), home);
  if (file_value) return expand_home(*file_value, home);
  return std::nullopt;
}

// Trims white space, then drops every trailing slash, so a/b// becomes a/b and / becomes empty.
std::string without_trailing_slashes(std::string_view text) {
  text = trim_white_space(text);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string resolve_cdn_base_url(const Environment& env, const FileCdnConfig& file) {
  // The environment value is trimmed by set_var, but the file value is only trimmed inside
  // without_trailing_slashes. A result that ends up empty, such as /, falls back to
  // default_cdn_base_url().
  const auto value = set_var(env, "NORVA_CDN_BASE_URL").or_else([&] { return file.base_url; });
  const std::string url = value ? without_trailing_slashes(*value) : std::string();
  return url.empty() ? std::string(default_cdn_base_url()) : url;
}

std::optional<std::string> resolve_platform_url(const Environment& env,
                                                const FilePlatformConfig& file) {
  const auto value =
      set_var(env, "NORVA_PLATFORM_URL").or_else([&] { return trim_non_empty(file.url); });
  if (!value) return std::nullopt;
  std::string url = without_trailing_slashes(*value);
  // A URL made only of slashes, such as //, resolves to no platform URL.
  return url.empty() ? std::nullopt : std::optional(std::move(url));
}

std::optional<std::string> resolve_platform_token(const Environment& env,
                                                  const FilePlatformConfig& file) {
  const auto value =
      set_var(env, "NORVA_PLATFORM_TOKEN").or_else([&] { return trim_non_empty(file.token); });
  return value ? trim_non_empty(*value) : std::nullopt;
}

// Steps up to the bind address: the folders and the address.
std::expected<void, ConfigError> resolve_location(ServeConfig& config, const Environment& env,
                                                  const FileConfig& file, const fs::path& home) {
  const auto& storage = file.storage;
  // Order matters: data_root defaults from the resolved workdir and database_path from the
  // resolved data_root. Setting only NORVA_WORKDIR to W (after expand_home) therefore gives W/data
  // and W/data/norva.sqlite.
  config.workdir =
      path_setting(env, "NORVA_WORKDIR", storage.workdir, home).value_or(home / "norva");
  config.data_root = path_setting(env, "NORVA_DATA_ROOT", storage.data_root, home)
                         .value_or(config.workdir / "data");
  config.database_path = path_setting(env, "NORVA_DATABASE_PATH", storage.database_path, home)
                             .value_or(config.data_root / "norva.sqlite");
  auto bind = resolve_bind_addr(env, file.server);
  if (!bind) return std::unexpected(bind.error());
  config.bind_addr = *bind;
  return {};
}

std::expected<void, ConfigError> resolve_service(ServeConfig& config, const Environment& env,
                                                 const FileConfig& file, const fs::path& home) {
  config.ui_root = path_setting(env, "NORVA_UI_ROOT", file.ui.root, home);
  config.secret_key = set_var(env, "NORVA_SECRET_KEY").or_else([&] {
    return trim_non_empty(file.security.secret_key);
  });
  config.chrome_path = path_setting(env, "NORVA_CHROME_PATH", file.browser.chrome_path, home);
  // The file's headless value, or false, stands unless NORVA_CHROME_HEADLESS is set, and a
  // variable that does not parse fails the whole resolution.
  config.chrome_headless = file.browser.headless.value_or(false);
  if (auto headless = set_var(env, "NORVA_CHROME_HEADLESS")) {
    auto parsed = parse_bool_setting("NORVA_CHROME_HEADLESS", *headless);
    if (!parsed) return std::unexpected(parsed.error());
    config.chrome_headless = *parsed;
  }
  // Present at all (even empty) replaces the file's list.
  if (auto origins = unicode_var(env, "NORVA_CORS_ORIGINS")) {
    // unicode_var is used instead of set_var, so an empty or blank variable still counts as
    // present and goes to split_cors_origins.
    config.cors_origins = split_cors_origins(*origins);
  } else {
    config.cors_origins = file.server.cors_origins.value_or(std::vector<std::string>{});
  }
  return {};
}

std::expected<void, ConfigError> resolve_modes(ServeConfig& config, const Environment& env,
                                               const FileConfig& file) {
  // The file's level, or info, stands unless NORVA_LOG_LEVEL is set, and a level that does not
  // parse fails the resolution.
  config.log_level = file.logging.level.value_or(LogLevel::info);
  if (auto level = set_var(env, "NORVA_LOG_LEVEL")) {
    auto parsed = parse_log_level(*level);
    if (!parsed) return std::unexpected(parsed.error());
    config.log_level = *parsed;
  }
  config.agent_reasoning_mode = file.agent.reasoning_mode.value_or(AgentReasoningMode::medium);
  // NORVA_AGENT_REASONING_MODE wins over NORVA_CODEX_REASONING_MODE, and the file value, or
  // medium, stands when neither is set.
  auto mode = set_var(env, "NORVA_AGENT_REASONING_MODE");
  if (!mode) mode = set_var(env, "NORVA_CODEX_REASONING_MODE");
  if (mode) {
    auto parsed = parse_reasoning_mode(*mode);
    if (!parsed) return std::unexpected(parsed.error());
    config.agent_reasoning_mode = *parsed;
  }
  return {};
}

}  // namespace

std::expected<ServeConfig, ConfigError> resolve_serve_config(ConfigSource source,
                                                             const Environment& env) {
  const auto file = load_file_layer(source, env);
  if (!file) return std::unexpected(file.error());
  const fs::path home = home_folder(env);
  ServeConfig config;
  if (auto step = resolve_location(config, env, *file, home); !step) {
    return std::unexpected(step.error());
  }
  if (auto step = resolve_service(config, env, *file, home); !step) {
    return std::unexpected(step.error());
  }
  if (auto step = resolve_modes(config, env, *file); !step) return std::unexpected(step.error());
  // These last three settings cannot fail.
  config.cdn_base_url = resolve_cdn_base_url(env, file->cdn);
  config.platform_url = resolve_platform_url(env, file->platform);
  config.platform_token = resolve_platform_token(env, file->platform);
  return config;
}

// Runs the same resolution against the real process environment.
std::expected<ServeConfig, ConfigError> resolve_serve_config(ConfigSource source) {
  return resolve_serve_config(std::move(source), os::process_environment());
}

// Derived from the resolved workdir, so it follows NORVA_WORKDIR and the file's storage workdir.
std::filesystem::path logs_dir(const ServeConfig& config) { return config.workdir / "logs"; }

}  // namespace norva::config
