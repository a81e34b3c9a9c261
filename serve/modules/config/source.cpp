/*
 * Picks the config source after applying .env to the environment. A regular file at the given path
 * wins; otherwise serve/assert/config/norva.prod.toml under the current folder is used; otherwise
 * the embedded text. Both loaders pass the same path relative to module_source_dir.
 */
#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/config.h"
#include "serve/modules/config/dotenv.h"

namespace norva::config {
namespace {

namespace fs = std::filesystem;

// Follows links; a folder, a missing path and one that cannot be examined
// do not count.
bool names_regular_file(const fs::path& path) {
  // The error_code overload makes an unreadable path give false instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

}  // namespace

ConfigSource choose_config_source(Environment& env, const fs::path& first_candidate) {
  // .env is applied before any choice, so even with the embedded source, resolve_serve_config
  // later sees the file's variables in env.
  load_dotenv(env);
  if (names_regular_file(first_candidate)) return {ConfigSource::File{first_candidate}};
  const auto current = env.current_dir();
  // With no known current folder, the second candidate cannot be formed and the choice falls
  // straight to the embedded text.
  if (!current) return {ConfigSource::Embedded{}};
  const fs::path second = *current / "serve/assert/config" / "norva.prod.toml";
  if (names_regular_file(second)) return {ConfigSource::File{second}};
  return {ConfigSource::Embedded{}};
}

ConfigSource default_config_source() {
  return choose_config_source(os::process_environment(),
                              module_source_dir() / "../../assert/config" / "norva.prod.toml");
}

std::expected<ServeConfig, ConfigError> load_serve_config(Environment& env) {
  auto source =
      choose_config_source(env, module_source_dir() / "../../assert/config" / "norva.prod.toml");
  return resolve_serve_config(std::move(source), env);
}

std::expected<ServeConfig, ConfigError> load_serve_config() {
  return load_serve_config(os::process_environment());
}

}  // namespace norva::config
