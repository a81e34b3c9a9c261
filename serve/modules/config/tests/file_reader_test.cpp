/*
 * Tests how reading a TOML document into FileConfig fails. Each ReadFault case pairs a document
 * with the expected message, a 1-based {line, column}, and the key path, and expect_fault checks
 * them. The cases cover unknown keys, the agent/codex alias, reporting order, wrong value kinds,
 * enumerated values, scalar sections, and sections written as arrays.
 */
#include <gtest/gtest.h>

#include "serve/modules/config/tests/toml_test_support.h"

namespace norva::config {
namespace {

using testing::expect_fault;
using testing::read_document;
using testing::ReadFault;

// Lists the ten accepted top-level names in the order the messages give them; codex appears
// because it is accepted besides agent.
constexpr std::string_view kTopLevel =
    "one of `server`, `storage`, `cdn`, `platform`, `agent`, `codex`, `security`, `ui`, "
    "`logging`, `browser`";

TEST(ReadFileConfig, RefusesUnknownKeysAtTheKey) {
  const std::string top(kTopLevel);
  // Keys match exactly and by case, so "Server", "dataroot" and "data_root" all fail. The expected
  // list reads "`a`" for one name, "`a` or `b`" for two, and "one of" for more. The position is
  // the key's, not the value's. In "server = { port = 1, extra = 2 }", "extra" starts at column
  // 22; in "cdn.other", "other" starts at column 5 after "cdn.".
  const std::vector<ReadFault> cases{
      {"Server = 1", "unknown field `Server`, expected " + top, {1, 1}, {}},
      {"a = 1\nlog = { level = \"x\" }", "unknown field `a`, expected " + top, {1, 1}, {}},
      {"[server]\nBindAddr = \"x\"",
       "unknown field `BindAddr`, expected one of `bindAddr`, `host`, `port`, `corsOrigins`",
       {2, 1},
       {"server"}},
      {"[storage]\ndataroot = \"x\"",
       "unknown field `dataroot`, expected one of `workdir`, `dataRoot`, `databasePath`",
       {2, 1},
       {"storage"}},
      {"[storage]\ndata_root = \"x\"",
       "unknown field `data_root`, expected one of `workdir`, `dataRoot`, `databasePath`",
       {2, 1},
       {"storage"}},
      {"[cdn]\nbase_url = 1", "unknown field `base_url`, expected `baseUrl`", {2, 1}, {"cdn"}},
      // The value is never looked at, even when no key would take it.
      {"[platform]\nurls = 1979-05-27",
       "unknown field `urls`, expected `url` or `token`",
       {2, 1},
       {"platform"}},
      {"[codex]\nReasoningMode = \"low\"",
       "unknown field `ReasoningMode`, expected `reasoningMode`",
       {2, 1},
       {"codex"}},
      {"[security]\nsecret_key = \"\"",
       "unknown field `secret_key`, expected `secretKey`",
       {2, 1},
       {"security"}},
      {"[ui]\nRoot = \"\"", "unknown field `Root`, expected `root`", {2, 1}, {"ui"}},
      {"[logging]\nlevels = \"\"", "unknown field `levels`, expected `level`", {2, 1}, {"logging"}},
      {"[browser]\nchrome_path = \"\"",
       "unknown field `chrome_path`, expected `chromePath` or `headless`",
       {2, 1},
       {"browser"}},
      {"server = { port = 1, extra = 2 }",
       "unknown field `extra`, expected one of `bindAddr`, `host`, `port`, `corsOrigins`",
       {1, 22},
       {"server"}},
      {"cdn.baseUrl = \"x\"\ncdn.other = 1",
       "unknown field `other`, expected `baseUrl`",
       {2, 5},
       {"cdn"}},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, AgentAndCodexTogetherAreADuplicateOfAgent) {
  const std::vector<ReadFault> cases{
      {"[agent]\nreasoningMode = \"high\"\n[codex]\nreasoningMode = \"low\"",
       "duplicate field `agent`",
       {1, 1},
       {}},
      {"# note\n[codex]\n[agent]", "duplicate field `agent`", {1, 1}, {}},
      {"agent = {}\ncodex = []", "duplicate field `agent`", {1, 1}, {}},
      // A fault inside the first of the two wins.
      {"[codex]\nreasoningMode = 5\n[agent]",
       "wanted string or table",
       {2, 17},
       {"codex", "reasoningMode"}},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, ReportsTheFirstFaultInDocumentOrder) {
  // The parser keeps keys sorted; "ui" sorts after "server" but comes first here.
  const std::vector<ReadFault> cases{
      {"[ui]\nbogus = 1\n[server]\nport = -1",
       "unknown field `bogus`, expected `root`",
       {2, 1},
       {"ui"}},
      {"[server]\nport = -1\n[ui]\nbogus = 1",
       "invalid value: integer `-1`, expected u16",
       {2, 8},
       {"server", "port"}},
      {"[server]\nport = \"x\"\nhost = 1",
       "invalid type: string \"x\", expected u16",
       {2, 8},
       {"server", "port"}},
      {"zzz = 1\naaa = 1", "unknown field `zzz`, expected " + std::string(kTopLevel), {1, 1}, {}},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, RefusesFieldValuesOfTheWrongKind) {
  // A port outside 0..65535 is an invalid value, while a string or a float is an invalid type. The
  // column points at the value: "port = " is 7 columns, so the value is at 8. For corsOrigins the
  // column is the bad element's, 21, not the array's. [[server.corsOrigins]] makes an element a
  // table, reported at the header. A datetime is described as a map.
  const std::vector<ReadFault> cases{
      {"[server]\nport = 65536",
       "invalid value: integer `65536`, expected u16",
       {2, 8},
       {"server", "port"}},
      {"[server]\nport = \"9001\"",
       "invalid type: string \"9001\", expected u16",
       {2, 8},
       {"server", "port"}},
      {"[server]\nport = 9001.0",
       "invalid type: floating point `9001.0`, expected u16",
       {2, 8},
       {"server", "port"}},
      {"[server]\nhost = 127",
       "invalid type: integer `127`, expected a string",
       {2, 8},
       {"server", "host"}},
      {"[server]\ncorsOrigins = [\"a\", 1]",
       "invalid type: integer `1`, expected a string",
       {2, 21},
       {"server", "corsOrigins"}},
      {"[server]\ncorsOrigins = \"a,b\"",
       "invalid type: string \"a,b\", expected a sequence",
       {2, 15},
       {"server", "corsOrigins"}},
      {"[[server.corsOrigins]]",
       "invalid type: map, expected a string",
       {1, 1},
       {"server", "corsOrigins"}},
      {"[browser]\nheadless = \"true\"",
       "invalid type: string \"true\", expected a boolean",
       {2, 12},
       {"browser", "headless"}},
      {"[storage]\nworkdir = 5",
       "invalid type: integer `5`, expected path string",
       {2, 11},
       {"storage", "workdir"}},
      {"[ui]\nroot = [\"/x\"]",
       "invalid type: sequence, expected path string",
       {2, 8},
       {"ui", "root"}},
      {"[cdn]\nbaseUrl = 1979-05-27T07:32:00Z",
       "invalid type: map, expected a string",
       {2, 11},
       {"cdn", "baseUrl"}},
      {"[platform]\ntoken = { a = 1 }",
       "invalid type: map, expected a string",
       {2, 9},
       {"platform", "token"}},
      {"[security]\nsecretKey = false",
       "invalid type: boolean `false`, expected a string",
       {2, 13},
       {"security", "secretKey"}},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, RefusesEnumeratedValuesOutsideTheirForms) {
  // The string form is case-sensitive, and the empty string is also an unknown variant. A table
  // form must hold exactly one key whose value is an empty table or an empty array. Any other kind
  // gives "wanted string or table". In "level = { warn = ", the key sits at column 11 and its
  // value at 18. [[logging.level.warn]] gives an array with a table in it, refused as a non-empty
  // array.
  const std::string levels = "one of `error`, `warn`, `info`, `debug`, `trace`";
  const std::string modes = "one of `high`, `medium`, `low`";
  const std::vector<std::string> level_path{"logging", "level"};
  const std::vector<ReadFault> cases{
      {"[logging]\nlevel = \"WARN\"",
       "unknown variant `WARN`, expected " + levels,
       {2, 9},
       level_path},
      {"[logging]\nlevel = \"\"", "unknown variant ``, expected " + levels, {2, 9}, level_path},
      {"[agent]\nreasoningMode = \"all-medium\"",
       "unknown variant `all-medium`, expected " + modes,
       {2, 17},
       {"agent", "reasoningMode"}},
      {"[logging]\nlevel = 5", "wanted string or table", {2, 9}, level_path},
      {"[logging]\nlevel = []", "wanted string or table", {2, 9}, level_path},
      {"[logging]\nlevel = 1979-05-27", "wanted string or table", {2, 9}, level_path},
      {"[logging]\nlevel = {}", "wanted exactly 1 element, found 0 elements", {2, 9}, level_path},
      {"[logging]\nlevel = { warn = {}, info = {} }",
       "wanted exactly 1 element, more than 1 element",
       {2, 9},
       level_path},
      {"[logging]\nlevel = { loud = {} }",
       "unknown variant `loud`, expected " + levels,
       {2, 11},
       level_path},
      {"[logging]\nlevel = { warn = { a = 1 } }", "expected empty table", {2, 18}, level_path},
      {"[logging]\nlevel = { warn = [1] }", "expected empty table", {2, 18}, level_path},
      {"[[logging.level.warn]]", "expected empty array", {1, 1}, level_path},
      {"[logging]\nlevel = { warn = \"x\" }", "expected table, found string", {2, 18}, level_path},
      {"[logging]\nlevel = { warn = 1 }", "expected table, found integer", {2, 18}, level_path},
      {"[logging]\nlevel = { warn = 1.5 }", "expected table, found float", {2, 18}, level_path},
      {"[logging]\nlevel = { warn = true }", "expected table, found boolean", {2, 18}, level_path},
      {"[logging]\nlevel = { warn = 07:32:00 }",
       "expected table, found datetime",
       {2, 18},
       level_path},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, RefusesSectionsWrittenAsScalarsOrDatetimes) {
  // A scalar section names the struct it should have been, and codex names FileAgentConfig like
  // agent. A datetime reaches the reader as a table with a single `$__toml_private_datetime` key,
  // so it fails as an unknown field under the section's own key list. The column is that of the
  // value, e.g. 10 after "server = ".
  const std::vector<ReadFault> cases{
      {"server = 9001",
       "invalid type: integer `9001`, expected struct FileServerConfig",
       {1, 10},
       {"server"}},
      {"logging = true",
       "invalid type: boolean `true`, expected struct FileLoggingConfig",
       {1, 11},
       {"logging"}},
      {"storage = 2.0",
       "invalid type: floating point `2.0`, expected struct FileStorageConfig",
       {1, 11},
       {"storage"}},
      {"agent = \"high\"",
       "invalid type: string \"high\", expected struct FileAgentConfig",
       {1, 9},
       {"agent"}},
      {"codex = \"high\"",
       "invalid type: string \"high\", expected struct FileAgentConfig",
       {1, 9},
       {"codex"}},
      {"ui = 1979-05-27",
       "unknown field `$__toml_private_datetime`, expected `root`",
       {1, 6},
       {"ui"}},
      {"platform = 07:32:00",
       "unknown field `$__toml_private_datetime`, expected `url` or `token`",
       {1, 12},
       {"platform"}},
      {"server = 1979-05-27T07:32:00Z",
       "unknown field `$__toml_private_datetime`, expected one of `bindAddr`, `host`, `port`, "
       "`corsOrigins`",
       {1, 10},
       {"server"}},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(ReadFileConfig, PositionalSectionsFailAtTheElementWithTheSectionKeyOnly) {
  // An array fills a section's fields in declaration order, so each element is checked against
  // that field's kind and reported at its own column with only the section in the path. For server
  // the order is bindAddr, host, port, corsOrigins: 8080 fails as bindAddr and 70000 as port. For
  // browser, 1 fails as headless. [[cdn]]'s table fails as baseUrl.
  const std::vector<ReadFault> cases{
      {"server = [8080]", "invalid type: integer `8080`, expected a string", {1, 11}, {"server"}},
      {"browser = [\"/c\", 1]",
       "invalid type: integer `1`, expected a boolean",
       {1, 18},
       {"browser"}},
      {"[[cdn]]\nbaseUrl = \"x\"", "invalid type: map, expected a string", {1, 1}, {"cdn"}},
      {"logging = [\"loud\"]",
       "unknown variant `loud`, expected one of `error`, `warn`, `info`, `debug`, `trace`",
       {1, 12},
       {"logging"}},
      {"server = [\"\", \"\", 70000]",
       "invalid value: integer `70000`, expected u16",
       {1, 19},
       {"server"}},
  };
  for (const auto& c : cases) expect_fault(c);
}

}  // namespace
}  // namespace norva::config
