#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/config.h"
#include "serve/modules/config/tests/test_support.h"

namespace norva::config {
namespace {

using testing::TempDir;

// Collapses the result to one string, giving "<loaded>" on success, so a wrong expectation shows
// up as a readable mismatch.
std::string load_error(const std::filesystem::path& path) {
  const auto result = load_config_file(path);
  return result ? "<loaded>" : result.error().message();
}

TEST(LoadConfigFile, ReadFailuresCarryThePathAndSystemError) {
  TempDir dir;
  const auto missing = dir.path() / "missing.toml";
  // The content is expected to fail as non-UTF-8 while still being read; the second case passes
  // the folder itself.
  const auto not_utf8 = dir.write("latin1.toml", "host = \"caf\xe9\"\n");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases{
      {missing, "No such file or directory (os error 2)"},
      {dir.path(), "Is a directory (os error 21)"},
      {not_utf8, "stream did not contain valid UTF-8"},
  };
  for (const auto& [path, cause] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(load_error(path), "failed to read config file " + path.string() + ": " + cause);
  }
}

TEST(LoadConfigFile, SyntaxErrorShowsLineColumnAndSourceLine) {
  TempDir dir;
  // Reading stops after "90", so the error lands on "01": "port = " is 7 columns, "90 " brings it
  // to 10, and "01" is at 11.
  const auto path = dir.write("bad.toml", "[server]\nport = 90 01\n");
  const std::string prefix = "failed to parse config file " + path.string() + ": ";
  const std::string message = load_error(path);
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  const std::string detail = message.substr(prefix.size());
  ASSERT_TRUE(
      detail.starts_with("TOML parse error at line 2, column 11\n"
                         "  |\n"
                         "2 | port = 90 01\n"
                         "  |           ^\n"))
      << detail;
  // Only the parser's own message after the caret line is left unpinned; it must exist but its
  // words are not checked.
  EXPECT_NE(detail.find('\n', detail.rfind('^')), std::string::npos) << "message follows";
}

TEST(LoadConfigFile, ReadingErrorShowsKeyPathAndMarksTheValue) {
  TempDir dir;
  const auto path = dir.write("port.toml", "# 端口\n[server]\n  port   = 70000\n");
  EXPECT_EQ(load_error(path), "failed to parse config file " + path.string() +
                                  ": TOML parse error at line 3, column 12\n"
                                  "  |\n"
                                  "3 |   port   = 70000\n"
                                  "  |            ^\n"
                                  "invalid value: integer `70000`, expected u16\n"
                                  "in key `server.port`");
}

TEST(LoadConfigFile, MarkerCountsCharactersNotBytes) {
  TempDir dir;
  // The CJK character counts as one column although it takes several bytes, so the 5 is at column
  // 33.
  const auto path = dir.write("wide.toml", "platform = { url = \"中\", token = 5 }\n");
  EXPECT_EQ(load_error(path), "failed to parse config file " + path.string() +
                                  ": TOML parse error at line 1, column 33\n"
                                  "  |\n"
                                  "1 | platform = { url = \"中\", token = 5 }\n"
                                  "  |                                 ^\n"
                                  "invalid type: integer `5`, expected a string\n"
                                  "in key `platform.token`");
}

// Joins count copies with separator between them, none at the ends: ("a", 3, ".") gives "a.a.a".
std::string repeated(std::string_view part, std::size_t count, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += part;
  }
  return text;
}

// Documents the TOML library could not be trusted with (its stack, its
// white-space test) end as a parse error like any other; what it can take
// still reaches the reader.
TEST(LoadConfigFile, RefusesNestingAndCharactersTheParserCannotTake) {
  // line and column give where the error is expected; last_line is the final line of the message.
  struct Case {
    std::string name, document;
    std::uint32_t line, column;
    std::string last_line;  // of the message
  };
  const std::string kTooDeep = "exceeded maximum nesting depth of 256";
  const std::string kNonAscii =
      "characters outside ASCII are allowed only in strings and comments, saw ";
  const std::vector<Case> cases{
      {"header of 50000 parts", "[" + repeated("a", 50000, ".") + "]\n", 1, 513, kTooDeep},
      {"dotted key of 50000 parts", repeated("a", 50000, ".") + " = 1\n", 1, 512, kTooDeep},
      {"array of tables under a deep header", "[[" + repeated("a", 256, ".") + "]]\n", 1, 514,
       kTooDeep},
      {"header and key add up",
       "[" + repeated("a", 200, ".") + "]\n" + repeated("b", 60, ".") + " = 1\n", 2, 112, kTooDeep},
      {"inline tables and their keys add up",
       "a = " + repeated("{ b.b = ", 130, "") + "1" + std::string(130, '}') + "\n", 1, 1024,
       kTooDeep},
      {"deep arrays", "a = " + std::string(300, '[') + std::string(300, ']') + "\n", 1, 261,
       kTooDeep},
      {"256 levels reach the reader", "[server" + repeated(".a", 255, "") + "]\n", 1, 9,
       "in key `server`"},
      {"bare non-ASCII key", "\xC3\x8C = 1\n", 1, 1, kNonAscii + "'\xC3\x8C'"},
      {"non-ASCII after a value", "[cdn]\nbaseUrl = \"x\" \xC3\x8C\n", 2, 15,
       kNonAscii + "'\xC3\x8C'"},
      // A number is read up to the character that ends it: a quote after it
      // starts no string.
      {"non-ASCII after a quote in a number", "a=1\"\xC3\x8C\n", 1, 5, kNonAscii + "'\xC3\x8C'"},
      {"the same in an array", "a=[1\"\xC3\x8C]\n", 1, 6, kNonAscii + "'\xC3\x8C'"},
      {"after a single quote", "a=1'\xC3\x8C'\n", 1, 5, kNonAscii + "'\xC3\x8C'"},
      {"after a sign", "a = -\"\xC3\x8C\"\n", 1, 7, kNonAscii + "'\xC3\x8C'"},
      {"in the time after a date", "a = 1979-05-27 0\"\xC3\x8C\n", 1, 18, kNonAscii + "'\xC3\x8C'"},
      {"non-ASCII escape", "a = \"\"\"\\\xC3\x8C\"\"\"\n", 1, 9,
       "unknown escape sequence '\\\xC3\x8C'"},
      {"non-ASCII after a line-ending backslash", "a = \"\"\"x\\\n  \xC3\xA9\"\"\"\n", 2, 3,
       "the character '\xC3\xA9' cannot follow a line-ending backslash"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write("doc.toml", c.document);
    const std::string message = load_error(path);
    const std::string head = fmt::format("failed to parse config file {}: ", path.string());
    EXPECT_TRUE(message.starts_with(
        head + fmt::format("TOML parse error at line {}, column {}\n", c.line, c.column)))
        << message.substr(0, 200);
    // Only the message's final line is compared, so the caret layout above it does not matter
    // here.
    EXPECT_EQ(message.substr(message.rfind('\n') + 1), c.last_line);
  }
}

TEST(LoadConfigFile, NonAsciiStaysWelcomeInStringsAndComments) {
  TempDir dir;
  const auto path = dir.write(
      "text.toml",
      "# 中文 \xC3\x8C\n[platform] # é\nurl = \"\xC3\x8C\"\ntoken = '''é'''\n"
      "[cdn]\nbaseUrl = \"\"\"a\\\n  中\\u00e9 \\\"\"\"\"\n[server]\nport = 9001 # 端口\n");
  const auto config = load_config_file(path);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->platform.url, "\xC3\x8C");
  EXPECT_EQ(config->platform.token, "é");
  EXPECT_EQ(config->cdn.base_url, "a中é \"");
  EXPECT_EQ(config->server.port, 9001);
}

TEST(EmbeddedConfig, IsFortyTwoPlainLines) {
  const std::string_view text = embedded_config_text();
  // 42 newlines with one at the end means 42 complete lines, with no CR, no tab and no trailing
  // space.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 42);
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find_first_of("\r\t"), std::string_view::npos);
  EXPECT_EQ(text.find(" \n"), std::string_view::npos);
  EXPECT_FALSE(text.starts_with("\xef\xbb\xbf"));
}

TEST(EmbeddedConfig, KeepsItsLayoutLineForLine) {
  std::vector<std::string> lines;
  std::string_view text = embedded_config_text();
  // Each line is split off at its newline, which is dropped.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  ASSERT_EQ(lines.size(), 42u);
  // Keys count the text's lines from 1. Every line not listed must be a comment starting "# ".
  const std::map<std::size_t, std::string> exact{
      {5, "#"},
      {8, ""},
      {9, "[server]"},
      {10, "host = \"127.0.0.1\""},
      {11, "port = 9001"},
      {12, ""},
      {13, "[storage]"},
      {14, "workdir = \"~/norva\""},
      {15, "# dataRoot = \"~/norva/data\""},
      {16, "# databasePath = \"~/norva/data/norva.sqlite\""},
      {17, ""},
      {18, "[cdn]"},
      {20, "baseUrl = \"" + std::string(default_cdn_base_url()) + "\""},
      {21, ""},
      {22, "[platform]"},
      {25, "url = \"" NORVA_PLATFORM_URL_SETTING "\""},
      {26, ""},
      {27, "[agent]"},
      {29, "reasoningMode = \"low\""},
      {30, ""},
      {31, "[security]"},
      {33, ""},
      {34, "[ui]"},
      {35, "# root = \"/path/to/ui/out\""},
      {36, ""},
      {37, "[logging]"},
      {38, "level = \"info\""},
      {39, ""},
      {40, "[browser]"},
      {41, "headless = false"},
      {42, "# chromePath = \"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome\""},
  };
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    SCOPED_TRACE(number);
    const std::string& line = lines[number - 1];
    if (const auto found = exact.find(number); found != exact.end()) {
      EXPECT_EQ(line, found->second);
    } else {
      EXPECT_TRUE(line.starts_with("# ")) << line;  // a Chinese comment
    }
  }
  EXPECT_TRUE(lines[31].starts_with("# secretKey = \"")) << lines[31];
  EXPECT_NE(lines[3].find("NORVA_CONFIG_FILE=assert/config/norva.prod.toml"), std::string::npos);
}

TEST(EmbeddedConfig, SetsExactlyTheEightActiveKeys) {
  // Only uncommented lines set keys, so secretKey, dataRoot, databasePath, root and chromePath
  // stay unset.
  const auto config = load_embedded_config();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  FileConfig expected;
  expected.server.host = "127.0.0.1";
  expected.server.port = 9001;
  expected.storage.workdir = "~/norva";
  expected.cdn.base_url = std::string(default_cdn_base_url());
  expected.platform.url = NORVA_PLATFORM_URL_SETTING;
  expected.agent.reasoning_mode = AgentReasoningMode::low;
  expected.logging.level = LogLevel::info;
  expected.browser.headless = false;
  EXPECT_EQ(*config, expected);
}

TEST(EmbeddedConfig, MatchesTheFileFoundFirst) {
  // This is the same path choose_config_source tries first.
  const auto path = module_source_dir() / "../../assert/config/norva.prod.toml";
  const auto from_file = load_config_file(path);
  ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
  // The embedded text takes its baseUrl and url lines from the build settings, so the comparison
  // only holds when the build uses the file's endpoints.
  if (from_file->cdn.base_url != default_cdn_base_url() ||
      from_file->platform.url != NORVA_PLATFORM_URL_SETTING) {
    GTEST_SKIP() << "built with other endpoints than the shipped file's";
  }
  EXPECT_EQ(*from_file, *load_embedded_config());
}

}  // namespace
}  // namespace norva::config
