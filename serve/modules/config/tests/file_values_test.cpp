/*
 * Tests successful reads of TOML into FileConfig. The cases cover empty input, the three ways to
 * write a section, every key with the codex alias, present-but-zero values, table-form
 * enumerations, and sections written as arrays. describe_value is also tested here; it names a
 * TOML value the way the fault messages do.
 */
#include <gtest/gtest.h>

#include "serve/modules/config/tests/toml_test_support.h"

namespace norva::config {
namespace {

using testing::read_document;

// On failure the document and message are recorded, but a default FileConfig is still returned so
// the test can go on to its comparisons.
FileConfig read_ok(std::string_view text) {
  auto result = read_document(text);
  EXPECT_TRUE(result.has_value()) << text << "\n" << (result ? "" : result.error().message);
  return result.value_or(FileConfig{});
}

TEST(ReadFileConfig, EmptyDocumentAndEmptySectionsLeaveEverythingUnset) {
  EXPECT_EQ(read_ok(""), FileConfig{});
  // An empty inline table and an empty array, which is a section in array form with no elements,
  // leave everything unset too.
  EXPECT_EQ(read_ok("browser = {}\ncdn = []\n[server]\n[storage]\n[ui]"), FileConfig{});
}

TEST(ReadFileConfig, EverySectionFormGivesTheSameRecord) {
  FileConfig expected;
  expected.server.port = 8080;
  expected.server.host = "::1";
  const std::vector<std::string_view> forms{
      "[server]\nport = 8080\nhost = \"::1\"",
      "server = { port = 8080, host = \"::1\" }",
      "server.port = 8080\nserver.host = '::1'",
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(forms[i]);
    EXPECT_EQ(read_ok(forms[i]), expected);
  }
}

TEST(ReadFileConfig, ReadsEveryKeyAndTheAgentAlias) {
  // Values are kept as written: spaces in bindAddr and the origins, both " a " and "a", empty
  // strings as set values, port 0, and "~/w" without expansion. The triple-quoted basic string
  // gives "d", and [codex] fills agent.reasoning_mode.
  const auto config = read_ok(
      "[server]\nbindAddr = \" 0.0.0.0:1 \"\nhost = \"\"\nport = 0\ncorsOrigins = [\" a \", "
      "\"a\"]\n"
      "[storage]\nworkdir = \"~/w\"\ndataRoot = ''\ndatabasePath = \"\"\"d\"\"\"\n"
      "[cdn]\nbaseUrl = \"http://c/\"\n"
      "[platform]\nurl = \"u\"\ntoken = \"t\"\n"
      "[codex]\nreasoningMode = \"high\"\n"
      "[security]\nsecretKey = \"s\"\n"
      "[ui]\nroot = \"r\"\n"
      "[logging]\nlevel = \"trace\"\n"
      "[browser]\nchromePath = \"c\"\nheadless = true\n");
  FileConfig expected;
  expected.server = {" 0.0.0.0:1 ", "", 0, std::vector<std::string>{" a ", "a"}};
  expected.storage = {"~/w", "", "d"};
  expected.cdn.base_url = "http://c/";
  expected.platform = {"u", "t"};
  expected.agent.reasoning_mode = AgentReasoningMode::high;
  expected.security.secret_key = "s";
  expected.ui.root = "r";
  expected.logging.level = LogLevel::trace;
  expected.browser = {"c", true};
  EXPECT_EQ(config, expected);
}

// 0 and an empty list count as given values, not as unset ones.
TEST(ReadFileConfig, PortBoundsAndEmptyListArePresentValues) {
  EXPECT_EQ(read_ok("server.port = 65535").server.port, 65535);
  EXPECT_EQ(read_ok("server.port = 0").server.port, 0);
  EXPECT_EQ(read_ok("server.corsOrigins = []").server.cors_origins,
            std::optional(std::vector<std::string>{}));
}

TEST(ReadFileConfig, EnumeratedValuesInTableForm) {
  // Each form gives the mode: an empty table or empty array under the variant key, a
  // [agent.reasoningMode.high] header, or agent as an array whose first element is the table form.
  const std::vector<std::pair<std::string_view, AgentReasoningMode>> modes{
      {"agent.reasoningMode = { low = {} }", AgentReasoningMode::low},
      {"agent.reasoningMode = { medium = [] }", AgentReasoningMode::medium},
      {"[agent.reasoningMode.high]", AgentReasoningMode::high},
      {"agent = [{ low = {} }]", AgentReasoningMode::low},
  };
  for (const auto& [text, mode] : modes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_ok(text).agent.reasoning_mode, mode);
  }
  EXPECT_EQ(read_ok("logging.level = { debug = {} }").logging.level, LogLevel::debug);
}

TEST(ReadFileConfig, PositionalSectionsFillFieldsInOrder) {
  FileConfig browser_both;
  browser_both.browser = {"/c", true};
  FileConfig browser_path;
  browser_path.browser.chrome_path = "/c";
  FileConfig server;
  server.server = {"", "0.0.0.0", 8080, std::nullopt};
  // A shorter array leaves later fields unset, and elements past the last field (42 and the table)
  // are ignored. In the server case, "" sets bindAddr to an empty string.
  const std::vector<std::pair<std::string_view, FileConfig>> cases{
      {"cdn = []", FileConfig{}},
      {"browser = [\"/c\", true]", browser_both},
      {"browser = [\"/c\"]", browser_path},
      {"browser = [\"/c\", true, 42, { a = 1 }]", browser_both},
      {"server = [\"\", \"0.0.0.0\", 8080]", server},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_ok(text), expected);
  }
}

TEST(DescribeValue, NamesTheValueFoundLikeTheMessagesDo) {
  const std::vector<std::pair<std::string_view, std::string>> cases{
      {R"(v = "plain")", R"(string "plain")"},
      {R"(v = "q\"b\\t\tr\rn\n")", R"(string "q\"b\\t\tr\rn\n")"},
      {R"(v = "bell\u0007 del\u007f")", R"(string "bell\u{7} del\u{7f}")"},
      {R"(v = "e\u0301 中文")", "string \"e\\u{301} 中文\""},
      {R"(v = 'C:\path')", R"(string "C:\\path")"},
      {"v = -42", "integer `-42`"},
      {"v = 2.0", "floating point `2.0`"},
      {"v = 0.1", "floating point `0.1`"},
      {"v = -0.0", "floating point `-0.0`"},
      {"v = 1e20", "floating point `100000000000000000000.0`"},
      {"v = 1.5e-7", "floating point `0.00000015`"},
      {"v = 1e23", "floating point `100000000000000000000000.0`"},
      {"v = 1e300", "floating point `1" + std::string(300, '0') + ".0`"},
      {"v = 5e-324", "floating point `0." + std::string(323, '0') + "5`"},
      {"v = 123456.789e3", "floating point `123456789.0`"},
      {"v = -1.25", "floating point `-1.25`"},
      {"v = inf", "floating point `inf`"},
      {"v = -inf", "floating point `-inf`"},
      {"v = nan", "floating point `NaN`"},
      {"v = false", "boolean `false`"},
      {"v = [1]", "sequence"},
      {"v = {}", "map"},
      {"v = 1979-05-27", "map"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto document = toml::parse(text);
    EXPECT_EQ(describe_value(*document.get("v")), expected);
  }
}

}  // namespace
}  // namespace norva::config
