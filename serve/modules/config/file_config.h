/*
 * Plain records, one per TOML section and all nested in FileConfig, of what a configuration file
 * sets. The readers in file_reader.cpp and file_sections.cpp fill them, and resolve.cpp lays
 * environment variables and defaults over them. The defaulted equality compares every field.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "serve/modules/config/values.h"

namespace norva::config {

// What one configuration document says. Every field is optional: the readers
// supply no defaults, trim nothing and fold no case; a missing section is the
// same as an empty one.

struct FileServerConfig {
  std::optional<std::string> bind_addr;  // bindAddr
  std::optional<std::string> host;
  // This is a 16-bit unsigned number, so any port held here lies between 0 and 65535.
  std::optional<std::uint16_t> port;
  // resolve_service treats an absent list like an empty one, and a NORVA_CORS_ORIGINS variable
  // replaces the list entirely.
  std::optional<std::vector<std::string>> cors_origins;  // corsOrigins
  friend bool operator==(const FileServerConfig&, const FileServerConfig&) = default;
};

struct FileStorageConfig {
  // If neither this nor NORVA_WORKDIR is set, resolve_location uses a norva folder under the home
  // folder and derives the data and database defaults from it.
  std::optional<std::filesystem::path> workdir;
  std::optional<std::filesystem::path> data_root;      // dataRoot
  std::optional<std::filesystem::path> database_path;  // databasePath
  friend bool operator==(const FileStorageConfig&, const FileStorageConfig&) = default;
};

struct FileCdnConfig {
  std::optional<std::string> base_url;  // baseUrl
  friend bool operator==(const FileCdnConfig&, const FileCdnConfig&) = default;
};

struct FilePlatformConfig {
  std::optional<std::string> url;
  std::optional<std::string> token;
  friend bool operator==(const FilePlatformConfig&, const FilePlatformConfig&) = default;
};

struct FileAgentConfig {
  // When absent and no reasoning-mode variable is set, resolve_modes uses medium.
  std::optional<AgentReasoningMode> reasoning_mode;  // reasoningMode
  friend bool operator==(const FileAgentConfig&, const FileAgentConfig&) = default;
};

struct FileSecurityConfig {
  std::optional<std::string> secret_key;  // secretKey
  friend bool operator==(const FileSecurityConfig&, const FileSecurityConfig&) = default;
};

struct FileUiConfig {
  std::optional<std::filesystem::path> root;
  friend bool operator==(const FileUiConfig&, const FileUiConfig&) = default;
};

struct FileLoggingConfig {
  // When absent and NORVA_LOG_LEVEL is unset, resolve_modes uses info.
  std::optional<LogLevel> level;
  friend bool operator==(const FileLoggingConfig&, const FileLoggingConfig&) = default;
};

struct FileBrowserConfig {
  std::optional<std::filesystem::path> chrome_path;  // chromePath
  // When absent, resolve_service starts from false before it consults NORVA_CHROME_HEADLESS.
  std::optional<bool> headless;
  friend bool operator==(const FileBrowserConfig&, const FileBrowserConfig&) = default;
};

struct FileConfig {
  FileServerConfig server;
  FileStorageConfig storage;
  FileCdnConfig cdn;
  FilePlatformConfig platform;
  FileAgentConfig agent;  // written as [agent] or [codex]
  FileSecurityConfig security;
  FileUiConfig ui;
  FileLoggingConfig logging;
  FileBrowserConfig browser;
  friend bool operator==(const FileConfig&, const FileConfig&) = default;
};

}  // namespace norva::config
