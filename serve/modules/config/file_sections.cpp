// The nine section records: their keys, messages and field readers.

#include <array>

#include "serve/modules/config/file_reader.h"
#include "serve/modules/config/record_reader.h"
#include "serve/modules/config/toml_enums.h"

namespace norva::config {
namespace {

using std::string_view_literals::operator""sv;

// Each list's order is its record's field order. An index found here picks the matching case in
// that record's read_*_field switch and its slot in the filled flags, so reordering one side alone
// stores values in the wrong member.
constexpr std::array kServerKeys{"bindAddr"sv, "host"sv, "port"sv, "corsOrigins"sv};
constexpr std::array kStorageKeys{"workdir"sv, "dataRoot"sv, "databasePath"sv};
constexpr std::array kCdnKeys{"baseUrl"sv};
constexpr std::array kPlatformKeys{"url"sv, "token"sv};
constexpr std::array kAgentKeys{"reasoningMode"sv};
constexpr std::array kSecurityKeys{"secretKey"sv};
constexpr std::array kUiKeys{"root"sv};
constexpr std::array kLoggingKeys{"level"sv};
constexpr std::array kBrowserKeys{"chromePath"sv, "headless"sv};

// These fill the expected part of unknown-field errors, as in unknown field `hst`, expected one of
// `bindAddr`, `host`, `port`, `corsOrigins`.
constexpr auto kServerExpected = "one of `bindAddr`, `host`, `port`, `corsOrigins`"sv;
constexpr auto kStorageExpected = "one of `workdir`, `dataRoot`, `databasePath`"sv;
constexpr auto kPlatformExpected = "`url` or `token`"sv;
constexpr auto kBrowserExpected = "`chromePath` or `headless`"sv;

// Places 0 to 3 follow kServerKeys, and the default case is corsOrigins at place 3. Each reader's
// error is passed on unchanged, and read_record_table adds the key and position.
TomlResult<void> read_server_field(FileServerConfig& r, std::size_t field, const toml::node& v) {
  switch (field) {
    case 0:
      return store(read_text_value(v), r.bind_addr);
    case 1:
      return store(read_text_value(v), r.host);
    case 2:
      return store(read_port_value(v), r.port);
    default:
      return store(read_text_list_value(v), r.cors_origins);
  }
}

// All three storage keys are read as paths, and the default case is databasePath at place 2.
TomlResult<void> read_storage_field(FileStorageConfig& r, std::size_t field, const toml::node& v) {
  switch (field) {
    case 0:
      return store(read_path_value(v), r.workdir);
    case 1:
      return store(read_path_value(v), r.data_root);
    default:
      return store(read_path_value(v), r.database_path);
  }
}

// Only places 0 and 1 exist, so any place other than 0 is token.
TomlResult<void> read_platform_field(FilePlatformConfig& r, std::size_t field,
                                     const toml::node& v) {
  return field == 0 ? store(read_text_value(v), r.url) : store(read_text_value(v), r.token);
}

// Place 0 is chromePath, read as a path, and place 1 is headless, read as a boolean.
TomlResult<void> read_browser_field(FileBrowserConfig& r, std::size_t field, const toml::node& v) {
  return field == 0 ? store(read_path_value(v), r.chrome_path)
                    : store(read_bool_value(v), r.headless);
}

// Multi-key records point at the identify_*_key functions defined below and declared in
// file_reader.h.
constexpr RecordSpec<FileServerConfig> kServer{"struct FileServerConfig", kServerExpected,
                                               kServerKeys, &identify_server_key,
                                               &read_server_field};
constexpr RecordSpec<FileStorageConfig> kStorage{"struct FileStorageConfig", kStorageExpected,
                                                 kStorageKeys, &identify_storage_key,
                                                 &read_storage_field};
constexpr RecordSpec<FilePlatformConfig> kPlatform{"struct FilePlatformConfig", kPlatformExpected,
                                                   kPlatformKeys, &identify_platform_key,
                                                   &read_platform_field};
constexpr RecordSpec<FileBrowserConfig> kBrowser{"struct FileBrowserConfig", kBrowserExpected,
                                                 kBrowserKeys, &identify_browser_key,
                                                 &read_browser_field};

// The records with a single key compare it themselves.
constexpr RecordSpec<FileCdnConfig> kCdn{
    "struct FileCdnConfig", "`baseUrl`", kCdnKeys,
    [](const toml::key& k) { return identify_among(kCdnKeys, "`baseUrl`", k); },
    [](FileCdnConfig& r, std::size_t, const toml::node& v) {
      // The index is ignored because identify_among over a single key can only return place 0.
      return store(read_text_value(v), r.base_url);
    }};
// Each lambda captures nothing, so it converts to the plain function pointer that RecordSpec
// stores.
constexpr RecordSpec<FileAgentConfig> kAgent{
    "struct FileAgentConfig", "`reasoningMode`", kAgentKeys,
    [](const toml::key& k) { return identify_among(kAgentKeys, "`reasoningMode`", k); },
    [](FileAgentConfig& r, std::size_t, const toml::node& v) {
      // Reasoning mode and log level go through their enum readers instead of read_text_value.
      return store(read_optional_reasoning_mode(v), r.reasoning_mode);
    }};
constexpr RecordSpec<FileSecurityConfig> kSecurity{
    "struct FileSecurityConfig", "`secretKey`", kSecurityKeys,
    [](const toml::key& k) { return identify_among(kSecurityKeys, "`secretKey`", k); },
    [](FileSecurityConfig& r, std::size_t, const toml::node& v) {
      return store(read_text_value(v), r.secret_key);
    }};
constexpr RecordSpec<FileUiConfig> kUi{
    "struct FileUiConfig", "`root`", kUiKeys,
    [](const toml::key& k) { return identify_among(kUiKeys, "`root`", k); },
    [](FileUiConfig& r, std::size_t, const toml::node& v) {
      return store(read_path_value(v), r.root);
    }};
constexpr RecordSpec<FileLoggingConfig> kLogging{
    "struct FileLoggingConfig", "`level`", kLoggingKeys,
    [](const toml::key& k) { return identify_among(kLoggingKeys, "`level`", k); },
    [](FileLoggingConfig& r, std::size_t, const toml::node& v) {
      return store(read_optional_log_level(v), r.level);
    }};

}  // namespace

// Each returns the key's place in its list, or an unknown-field error positioned at the key.
TomlResult<std::size_t> identify_server_key(const toml::key& key) {
  return identify_among(kServerKeys, kServerExpected, key);
}
TomlResult<std::size_t> identify_storage_key(const toml::key& key) {
  return identify_among(kStorageKeys, kStorageExpected, key);
}
TomlResult<std::size_t> identify_platform_key(const toml::key& key) {
  return identify_among(kPlatformKeys, kPlatformExpected, key);
}
TomlResult<std::size_t> identify_browser_key(const toml::key& key) {
  return identify_among(kBrowserKeys, kBrowserExpected, key);
}

// Defines both public readers of a section. read_X_table reads a table and positions
// duplicate-field errors at that table's source, while read_X_section takes whatever node sits at
// the section's key and lets read_section sort it by kind.
#define NORVA_SECTION(name, Record, spec)                               \
  TomlResult<Record> read_##name##_table(const toml::table& table) {    \
    return read_record_table(table, spec, position_of(table.source())); \
  }                                                                     \
  TomlResult<Record> read_##name##_section(const toml::node& value) {   \
    return read_section(value, spec);                                   \
  }

// There is one expansion per record, and the generated names must match the declarations in
// file_reader.h, such as read_server_table and read_server_section.
NORVA_SECTION(server, FileServerConfig, kServer)
NORVA_SECTION(storage, FileStorageConfig, kStorage)
NORVA_SECTION(cdn, FileCdnConfig, kCdn)
NORVA_SECTION(platform, FilePlatformConfig, kPlatform)
NORVA_SECTION(agent, FileAgentConfig, kAgent)
NORVA_SECTION(security, FileSecurityConfig, kSecurity)
NORVA_SECTION(ui, FileUiConfig, kUi)
NORVA_SECTION(logging, FileLoggingConfig, kLogging)
NORVA_SECTION(browser, FileBrowserConfig, kBrowser)

#undef NORVA_SECTION

}  // namespace norva::config
