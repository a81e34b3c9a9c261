/*
 * Tests .env support. parse_dotenv_line is checked on single lines, find_dotenv on an upward
 * search from a folder, and load_dotenv on applying a file to a FakeEnvironment. Case tables run
 * under SCOPED_TRACE, so a failure names its input.
 */
#include "serve/modules/config/dotenv.h"

#include <gtest/gtest.h>

#include "serve/modules/config/tests/test_support.h"

namespace norva::config {
namespace {

using testing::FakeEnvironment;
using testing::TempDir;

TEST(ParseDotenvLine, ReadsTheSupportedForms) {
  struct Case {
    std::string_view line;
    std::optional<DotenvEntry> expected;
  };
  // Accepted forms: spaces and a leading "export" are dropped, " #" starts a comment but "a#b"
  // keeps its hash, single quotes keep backslashes and "$" literal, double quotes expand escapes,
  // a trailing CR is cut, and "export" alone is a valid key. Refused: a missing or digit-first or
  // dashed key, unterminated quotes, unknown escapes, text after a closing quote, and a quote
  // mid-value. The NUL case passes its length of 5 explicitly, so the byte after the NUL stays
  // part of the line.
  const std::vector<Case> cases{
      {"A=1", DotenvEntry{"A", "1"}},
      {"  export  B = two words  ", DotenvEntry{"B", "two words"}},
      {"C=value # comment", DotenvEntry{"C", "value"}},
      {"D=a#b", DotenvEntry{"D", "a#b"}},
      {"E=", DotenvEntry{"E", ""}},
      {"F='single $x \\n' # note", DotenvEntry{"F", "single $x \\n"}},
      {"G=\"tab\\tquote\\\" back\\\\ nl\\n\"", DotenvEntry{"G", "tab\tquote\" back\\ nl\n"}},
      {"H=\"# not a comment\"", DotenvEntry{"H", "# not a comment"}},
      {"I=crlf\r", DotenvEntry{"I", "crlf"}},
      {"export=1", DotenvEntry{"export", "1"}},
      {"NORVA_URL=http://x/?a=b", DotenvEntry{"NORVA_URL", "http://x/?a=b"}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"# A=1", std::nullopt},
      {"no equals sign", std::nullopt},
      {"1A=digit first", std::nullopt},
      {"A-B=dash", std::nullopt},
      {"=value", std::nullopt},
      {"J=\"unterminated", std::nullopt},
      {"K='unterminated", std::nullopt},
      {"L=\"bad \\q escape\"", std::nullopt},
      {"M=\"x\" trailing", std::nullopt},
      {"N=mid\"quote", std::nullopt},
      {"O=\xff", std::nullopt},
      {std::string_view("P=a\0b", 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_dotenv_line(c.line), c.expected);
  }
}

TEST(FindDotenv, TakesTheNearestAncestorWithARegularFile) {
  TempDir dir;
  dir.write("a/.env", "X=1\n");
  // A folder named .env is passed over and the search keeps climbing to a/.env.
  std::filesystem::create_directories(dir.path() / "a/b/.env");  // a folder does not count
  std::filesystem::create_directories(dir.path() / "a/b/c");
  EXPECT_EQ(find_dotenv(dir.path() / "a/b/c"), dir.path() / "a/.env");
  // A .env in the starting folder itself is found there.
  EXPECT_EQ(find_dotenv(dir.path() / "a"), dir.path() / "a/.env");
}

TEST(LoadDotenv, SetsOnlyVariablesNotHeldWithUnicodeValues) {
  TempDir dir;
  // NEW is defined twice and the expected map keeps the first value. The malformed line is skipped
  // without stopping the lines after it.
  dir.write(".env",
            "NEW=from file\n"
            "KEPT=from file\n"
            "EMPTY_KEPT=from file\n"
            "BAD_UNICODE=from file\n"
            "this line is malformed\n"
            "AFTER_BAD=still applied\n"
            "NEW=second definition\n");
  std::filesystem::create_directories(dir.path() / "sub");
  // Variables already held, even an empty one, keep their values, but the expected map shows
  // BAD_UNICODE replaced by the file's value.
  FakeEnvironment env(
      testing::Vars{{"KEPT", "mine"}, {"EMPTY_KEPT", ""}, {"BAD_UNICODE", "\xc3("}});
  // Starting in sub makes the file one level up the nearest .env.
  env.current = dir.path() / "sub";
  load_dotenv(env);
  const std::map<std::string, std::string> expected{{"NEW", "from file"},
                                                    {"KEPT", "mine"},
                                                    {"EMPTY_KEPT", ""},
                                                    {"BAD_UNICODE", "from file"},
                                                    {"AFTER_BAD", "still applied"}};
  EXPECT_EQ(env.vars(), expected);
}

TEST(LoadDotenv, MissingFileOrUnknownCurrentFolderChangesNothing) {
  TempDir dir;
  FakeEnvironment env(testing::Vars{{"A", "1"}});
  env.current = dir.path();
  load_dotenv(
      env);  // no ".env" up to the root (assumed absent in the temporary folder's ancestors)
  // With no current folder there is no place to start the search; neither call may touch A.
  env.current.reset();
  load_dotenv(env);
  EXPECT_EQ(env.vars(), (std::map<std::string, std::string>{{"A", "1"}}));
}

}  // namespace
}  // namespace norva::config
