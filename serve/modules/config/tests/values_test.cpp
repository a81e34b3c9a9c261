/*
 * Table-driven tests of the plain value helpers: white-space trimming, home expansion, parsing of
 * log levels, booleans and reasoning modes, CORS origin splitting, and the wording of each
 * ConfigError message. Each case runs under SCOPED_TRACE with its input, so a failure names the
 * case that broke. Error cases compare the full message, with the received text echoed unchanged.
 */
#include "serve/modules/config/values.h"

#include <gtest/gtest.h>

#include "serve/modules/config/config_error.h"

namespace norva::config {
namespace {

TEST(TrimNonEmpty, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::optional<std::string_view> input;
    std::optional<std::string> expected;
  };
  // Empty or all-blank input yields nullopt rather than an empty string. U+3000, U+00A0, U+0085
  // and U+2028 count as white space. A lone 0xff byte is kept, while the ASCII spaces around it
  // are still trimmed.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"\u3000\t\u3000 ", std::nullopt},
      {"\u00a0word\u00a0", "word"},
      {"\u2028\u0085 a b \u205f\u1680", "a b"},
      // Not White_Space: zero-width space and the byte-order mark stay.
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    // value_or gives the nullopt input a readable trace label.
    SCOPED_TRACE(c.input.value_or("<none>"));
    EXPECT_EQ(trim_non_empty(c.input), c.expected);
  }
}

TEST(ExpandHome, ReplacesOnlyExactLeadingMarkers) {
  const std::filesystem::path home = "/home/u";
  // Only '~', '$HOME' and '${HOME}' at the very start, alone or followed by '/', are replaced. A
  // backslash separator, a name after '~', a longer or lower-case variable name, a Windows-style
  // variable and a marker further in all stay as written.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"~", "/home/u"},
      {"$HOME", "/home/u"},
      {"${HOME}", "/home/u"},
      {"~/logs", "/home/u/logs"},
      {"$HOME/logs", "/home/u/logs"},
      {"${HOME}/logs", "/home/u/logs"},
      {"~\\logs", "~\\logs"},
      {"$HOME\\logs", "$HOME\\logs"},
      {"~bob/logs", "~bob/logs"},
      {"$HOMEDIR/x", "$HOMEDIR/x"},
      {"$home/x", "$home/x"},
      {"%USERPROFILE%/x", "%USERPROFILE%/x"},
      {"/a/~/b", "/a/~/b"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(expand_home(input, home), std::filesystem::path(expected));
  }
}

TEST(ParseLogLevel, FoldsAsciiCaseAndKeepsReceivedTextInErrors) {
  EXPECT_EQ(parse_log_level("WARN"), LogLevel::warn);
  EXPECT_EQ(parse_log_level("Warn"), LogLevel::warn);
  EXPECT_EQ(parse_log_level("trace"), LogLevel::trace);
  EXPECT_EQ(parse_log_level("error"), LogLevel::error);
  // 'İNFO' starts with a capital outside ASCII, so ASCII-only folding leaves it unmatched. ' info'
  // shows that no trimming is done before matching.
  for (std::string_view bad : {"warning", "", " info", "İNFO"}) {
    SCOPED_TRACE(bad);
    const auto result = parse_log_level(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "log level must be error, warn, info, debug or trace, got " + std::string(bad));
  }
}

TEST(ParseBoolSetting, AcceptsSixWords) {
  // Matching ignores letter case, as 'True', 'YES' and 'No' show. The setting name passed in is
  // quoted back in the error.
  const std::vector<std::pair<std::string_view, bool>> good{
      {"True", true}, {"YES", true}, {"1", true}, {"No", false}, {"0", false}, {"false", false}};
  for (const auto& [text, value] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bool_setting("NORVA_CHROME_HEADLESS", text), value);
  }
  // 'on', '2' and a leading space are all refused; unlike the reasoning-mode parser, nothing is
  // trimmed.
  for (std::string_view bad : {"on", "", " true", "2"}) {
    SCOPED_TRACE(bad);
    const auto result = parse_bool_setting("NORVA_CHROME_HEADLESS", bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().message(),
        "boolean setting NORVA_CHROME_HEADLESS must be true or false, got " + std::string(bad));
  }
}

TEST(ParseReasoningMode, TrimsFoldsAndTakesTheTwoExtraWords) {
  // The two extra words map unevenly: 'All-Medium' gives high and 'Partial-Medium' gives medium.
  // Surrounding tabs and spaces are trimmed.
  const std::vector<std::pair<std::string_view, AgentReasoningMode>> good{
      {"All-Medium", AgentReasoningMode::high},
      {"Partial-Medium", AgentReasoningMode::medium},
      {"  low\t", AgentReasoningMode::low},
      {"HIGH", AgentReasoningMode::high},
  };
  for (const auto& [text, mode] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_reasoning_mode(text), mode);
  }
  // ' max ' is echoed with its spaces, so the message carries the untrimmed input.
  for (std::string_view bad : {"max", " max ", ""}) {
    SCOPED_TRACE(bad);
    const auto result = parse_reasoning_mode(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "agent reasoning mode must be high, medium or low, got " + std::string(bad));
  }
}

TEST(SplitCorsOrigins, DropsEmptyPiecesKeepsOrderAndDuplicates) {
  using List = std::vector<std::string>;
  // Pieces are trimmed of Unicode white space and blank pieces are dropped, while order and
  // duplicates are kept. So ',' or a trailing comma adds nothing.
  const std::vector<std::pair<std::string_view, List>> cases{
      {"", {}},
      {",", {}},
      {"http://a, http://b", {"http://a", "http://b"}},
      {"x,x", {"x", "x"}},
      {" a , ,b", {"a", "b"}},
      {"a,", {"a"}},
      {"\u3000a\u3000,\u00a0", {"a"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_cors_origins(text), expected);
  }
}

TEST(NextCorsOrigin, YieldsOneOriginPerCallThenNothing) {
  // next_cors_origin consumes `rest` in place, skips the empty piece between the commas, and keeps
  // returning nullopt once the text is used up.
  std::string_view rest = "a,,b";
  EXPECT_EQ(next_cors_origin(rest), "a");
  EXPECT_EQ(next_cors_origin(rest), "b");
  EXPECT_EQ(next_cors_origin(rest), std::nullopt);
  EXPECT_EQ(next_cors_origin(rest), std::nullopt);
}

TEST(ConfigErrorMessage, FillsEachTemplateWithItsPayload) {
  // ParseFile keeps a multi-line detail as it is, with its newline inside the message.
  const std::vector<std::pair<ConfigError::Kind, std::string>> cases{
      {ConfigError::CreateDir{"/x/logs", "Permission denied (os error 13)"},
       "failed to create directory /x/logs: Permission denied (os error 13)"},
      {ConfigError::InvalidBind{"localhost:8080"},
       "bind address must be a socket address, got localhost:8080"},
      {ConfigError::InvalidHost{"[::1]"},
       "server host must be an IP address or localhost, got [::1]"},
      {ConfigError::InvalidPort{"80a"},
       "server port must be an integer between 1 and 65535, got 80a"},
      {ConfigError::InvalidLogLevel{"Loud"},
       "log level must be error, warn, info, debug or trace, got Loud"},
      {ConfigError::InvalidReasoningMode{"max"},
       "agent reasoning mode must be high, medium or low, got max"},
      {ConfigError::InvalidBool{"NORVA_CHROME_HEADLESS", "on"},
       "boolean setting NORVA_CHROME_HEADLESS must be true or false, got on"},
      {ConfigError::ReadFile{"/etc/n.toml", "No such file or directory (os error 2)"},
       "failed to read config file /etc/n.toml: No such file or directory (os error 2)"},
      {ConfigError::ParseFile{"<embedded:norva.prod.toml>", "line one\nline two"},
       "failed to parse config file <embedded:norva.prod.toml>: line one\nline two"},
  };
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(ConfigError(kind).message(), expected);
  }
}

}  // namespace
}  // namespace norva::config
