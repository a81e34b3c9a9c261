/*
 * Reads the top-level table of a configuration document into a FileConfig with the shared record
 * reader. Keys are matched against a ten-name list that includes codex and then folded onto the
 * nine-place field order. As a result, the duplicate check and read_section_field both see agent
 * and codex as one field.
 */
#include "serve/modules/config/file_reader.h"

#include <array>

#include "serve/modules/config/record_reader.h"

namespace norva::config {
namespace {

using std::string_view_literals::operator""sv;

// `codex` is a second name of the agent section; both map to its place.
constexpr std::array kKeys{"server"sv, "storage"sv,  "cdn"sv, "platform"sv, "agent"sv,
                           "codex"sv,  "security"sv, "ui"sv,  "logging"sv,  "browser"sv};
// Nine names, one per FileConfig member in declaration order. Duplicate-field errors quote these,
// so writing both agent and codex is reported as a duplicate `agent`.
constexpr std::array kFields{"server"sv,   "storage"sv, "cdn"sv,     "platform"sv, "agent"sv,
                             "security"sv, "ui"sv,      "logging"sv, "browser"sv};
constexpr auto kExpected =
    "one of `server`, `storage`, `cdn`, `platform`, `agent`, `codex`, `security`, `ui`, "
    "`logging`, `browser`"sv;

// Places 0 to 8 follow kFields, and the default case serves place 8, browser.
TomlResult<void> read_section_field(FileConfig& c, std::size_t field, const toml::node& v) {
  switch (field) {
    case 0:
      return store(read_server_section(v), c.server);
    case 1:
      return store(read_storage_section(v), c.storage);
    case 2:
      return store(read_cdn_section(v), c.cdn);
    case 3:
      return store(read_platform_section(v), c.platform);
    case 4:
      return store(read_agent_section(v), c.agent);
    case 5:
      return store(read_security_section(v), c.security);
    case 6:
      return store(read_ui_section(v), c.ui);
    case 7:
      return store(read_logging_section(v), c.logging);
    default:
      return store(read_browser_section(v), c.browser);
  }
}

constexpr RecordSpec<FileConfig> kFileConfig{"struct FileConfig", kExpected, kFields,
                                             &identify_file_config_key, &read_section_field};

// The document's own table starts where the document starts.
constexpr SourcePosition kDocumentStart{1, 1};

}  // namespace

TomlResult<std::size_t> identify_file_config_key(const toml::key& key) {
  auto place = identify_among(kKeys, kExpected, key);
  // Places after agent shift down by one to skip codex: codex at 5 becomes 4, security at 6
  // becomes 5 and browser at 9 becomes 8.
  if (place && *place > 4) --*place;
  return place;
}

TomlResult<FileConfig> read_file_config_table(const toml::table& table) {
  return read_record_table(table, kFileConfig, kDocumentStart);
}

TomlResult<FileConfig> read_file_config(const toml::table& document) {
  return read_file_config_table(document);
}

}  // namespace norva::config
