#pragma once

#include <toml++/toml.h>

#include <cstddef>

#include "serve/modules/config/file_config.h"
#include "serve/modules/config/toml_error.h"

namespace norva::config {

// Reads a parsed document's top-level table strictly: only the schema's keys,
// in their exact case, the entries in document order; the first fault ends
// the reading. Errors carry a position and the path of keys leading to them.
TomlResult<FileConfig> read_file_config(const toml::table& document);

// Key-by-key readers: table or inline table of one record.
TomlResult<FileConfig> read_file_config_table(const toml::table& table);
TomlResult<FileServerConfig> read_server_table(const toml::table& table);
TomlResult<FileStorageConfig> read_storage_table(const toml::table& table);
TomlResult<FileCdnConfig> read_cdn_table(const toml::table& table);
TomlResult<FilePlatformConfig> read_platform_table(const toml::table& table);
TomlResult<FileAgentConfig> read_agent_table(const toml::table& table);
TomlResult<FileSecurityConfig> read_security_table(const toml::table& table);
TomlResult<FileUiConfig> read_ui_table(const toml::table& table);
TomlResult<FileLoggingConfig> read_logging_table(const toml::table& table);
TomlResult<FileBrowserConfig> read_browser_table(const toml::table& table);

// Section readers: the value found at a section's key, written as a table,
// an inline table, or positionally as an array (of tables); every other kind
// is refused. `read_agent_section` serves both `agent` and `codex`.
TomlResult<FileServerConfig> read_server_section(const toml::node& value);
TomlResult<FileStorageConfig> read_storage_section(const toml::node& value);
TomlResult<FileCdnConfig> read_cdn_section(const toml::node& value);
TomlResult<FilePlatformConfig> read_platform_section(const toml::node& value);
TomlResult<FileAgentConfig> read_agent_section(const toml::node& value);
TomlResult<FileSecurityConfig> read_security_section(const toml::node& value);
TomlResult<FileUiConfig> read_ui_section(const toml::node& value);
TomlResult<FileLoggingConfig> read_logging_section(const toml::node& value);
TomlResult<FileBrowserConfig> read_browser_section(const toml::node& value);

// The place, in the record's order, of the field that `key` names exactly,
// or the unknown-field error positioned at the key. In FileConfig both
// `agent` and `codex` name place 4.
TomlResult<std::size_t> identify_file_config_key(const toml::key& key);
TomlResult<std::size_t> identify_server_key(const toml::key& key);
TomlResult<std::size_t> identify_storage_key(const toml::key& key);
TomlResult<std::size_t> identify_platform_key(const toml::key& key);
TomlResult<std::size_t> identify_browser_key(const toml::key& key);

}  // namespace norva::config
