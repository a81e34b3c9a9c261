/*
 * Loads a configuration file, or the text embedded at build time, into a FileConfig. The bytes are
 * read and checked as UTF-8, screened by check_toml_shape, parsed with toml++ and read strictly by
 * read_file_config. A read failure becomes ConfigError::ReadFile, and every later failure becomes
 * ConfigError::ParseFile carrying the rendered error.
 */
#include <fmt/core.h>
#include <toml++/toml.h>

#include "os/path_text.h"
#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/config.h"
#include "serve/modules/config/file_reader.h"
#include "serve/modules/config/text.h"
#include "serve/modules/config/toml_guard.h"
#include "serve/modules/config/toml_values.h"

namespace norva::config {
namespace {

// The whole file, or the operating system's error text. Text that is not
// UTF-8 fails as well: the reader would refuse it later with a vaguer text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (text && !is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

TomlResult<FileConfig> parse_and_read(std::string_view text) {
  // A refusal from check_toml_shape is returned as it is, and the text never reaches toml::parse.
  if (auto refused = check_toml_shape(text)) return std::unexpected(std::move(*refused));
  try {
    const toml::table document = toml::parse(text);
    return read_file_config(document);
  } catch (const toml::parse_error& error) {
    // A syntax error carries only a message and a position, so its key path is empty.
    return std::unexpected(
        TomlError{std::string(error.description()), position_of(error.source()), {}});
  }
}

std::expected<FileConfig, ConfigError> parse_config_text(std::string_view text,
                                                         const std::filesystem::path& label) {
  auto config = parse_and_read(text);
  if (!config) {
    return std::unexpected<ConfigError>(
        ConfigError::ParseFile{label, render_toml_error(config.error(), text)});
  }
  return std::move(*config);
}

}  // namespace

std::expected<FileConfig, ConfigError> load_config_file(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text) return std::unexpected<ConfigError>(ConfigError::ReadFile{path, text.error()});
  return parse_config_text(*text, path);
}

std::expected<FileConfig, ConfigError> load_embedded_config() {
  return parse_config_text(embedded_config_text(), os::path_from_utf8(kEmbeddedConfigLabel));
}

}  // namespace norva::config
