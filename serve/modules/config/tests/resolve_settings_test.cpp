/*
 * Checks how resolve_serve_config merges environment variables and the found configuration file
 * into a ServeConfig. ResolveFixture supplies a fake environment and writes the file into a temp
 * folder. Each test passes variables and file text through resolve_ok or resolve_error, then
 * compares fields or exact error messages. Together the tests fix the precedence rules, the
 * trimming of text values, which blank values count as unset, the error wording, and the exact
 * order in which variables are read and where reading stops.
 */
#include <gtest/gtest.h>

#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/tests/resolve_test_support.h"

namespace norva::config {
namespace {

using testing::ResolveFixture;
using testing::Vars;
namespace fs = std::filesystem;

using ResolveSettings = ResolveFixture;

TEST_F(ResolveSettings, NamedFileWinsAndNeverFallsBack) {
  const auto named = dir_.write("named.toml", "logging.level = \"debug\"");
  // The padded path still resolves because NORVA_CONFIG_FILE is trimmed. The empty found-file text
  // written here is never used, because the named file wins.
  EXPECT_EQ(resolve_ok({{"NORVA_CONFIG_FILE", " " + named.string() + " "}}, "").log_level,
            LogLevel::debug);
  // A blank NORVA_CONFIG_FILE counts as unset, so NORVA_CONFIG is consulted next.
  EXPECT_EQ(resolve_ok({{"NORVA_CONFIG_FILE", " "}, {"NORVA_CONFIG", named.string()}}, std::nullopt)
                .log_level,
            LogLevel::debug);
  const auto missing = (dir_.path() / "missing.toml").string();
  // A NORVA_CONFIG_FILE that is set but missing fails at once, and the readable file in
  // NORVA_CONFIG is never tried. The message carries the OS error text and its number.
  EXPECT_EQ(resolve_error({{"NORVA_CONFIG_FILE", missing}, {"NORVA_CONFIG", named.string()}},
                          std::nullopt),
            "failed to read config file " + missing + ": No such file or directory (os error 2)");
  // Not expanded: a folder called "~" under the current folder.
  EXPECT_EQ(resolve_error({{"NORVA_CONFIG", "~/n.toml"}, {"HOME", "/h"}}, std::nullopt),
            "failed to read config file ~/n.toml: No such file or directory (os error 2)");
}

TEST_F(ResolveSettings, FoundFileWithSyntaxErrorFailsWithoutFallback) {
  // The unclosed table header makes the found file unparsable, so resolution fails instead of
  // falling back to the built-in text, and the message names the file. Only the prefix up to the
  // column is compared.
  const std::string message = resolve_error({}, "[server\n");
  EXPECT_TRUE(message.starts_with("failed to parse config file " +
                                  (dir_.path() / "found.toml").string() +
                                  ": TOML parse error at line 1, column "))
      << message;
}

TEST_F(ResolveSettings, OptionalTextsAndHeadless) {
  const std::string file =
      "[security]\nsecretKey = \"  s3cret \"\n[browser]\nheadless = true\n"
      "[platform]\nurl = \" https://p.example// \"\ntoken = \"\\ttok \"\n";
  // File texts are trimmed: secretKey becomes s3cret, the url loses its spaces and both trailing
  // slashes, and the tab before tok is dropped.
  auto config = resolve_ok({}, file);
  EXPECT_EQ(config.secret_key, "s3cret");
  EXPECT_TRUE(config.chrome_headless);
  EXPECT_EQ(config.platform_url, "https://p.example");
  EXPECT_EQ(config.platform_token, "tok");

  config = resolve_ok({{"NORVA_SECRET_KEY", " env "},
                       {"NORVA_CHROME_HEADLESS", " YES "},
                       {"NORVA_PLATFORM_URL", "/"},
                       {"NORVA_PLATFORM_TOKEN", " t2 "}},
                      "[security]\nsecretKey = \"file\"\n[browser]\nheadless = false\n"
                      "[platform]\nurl = \"https://p\"\n");
  EXPECT_EQ(config.secret_key, "env");
  EXPECT_TRUE(config.chrome_headless);
  EXPECT_EQ(config.platform_url, std::nullopt);
  EXPECT_EQ(config.platform_token, "t2");

  // Blank or empty file texts count as unset, and NORVA_CHROME_HEADLESS=0 overrides the file's
  // true.
  config = resolve_ok({{"NORVA_CHROME_HEADLESS", "0"}},
                      "security.secretKey = \" \"\nbrowser.headless = true\nplatform.token = \"\"");
  EXPECT_EQ(config.secret_key, std::nullopt);
  EXPECT_FALSE(config.chrome_headless);
  EXPECT_EQ(config.platform_token, std::nullopt);

  // "on" is not an accepted boolean word, and the message shows the value after trimming.
  EXPECT_EQ(resolve_error({{"NORVA_CHROME_HEADLESS", " on "}}, ""),
            "boolean setting NORVA_CHROME_HEADLESS must be true or false, got on");
}

TEST_F(ResolveSettings, CorsOriginsFromEnvironmentReplaceTheFileListEvenWhenEmpty) {
  // A list from the file is used untouched, keeping its padding, duplicates and empty entries.
  const std::string_view file = "server.corsOrigins = [\" x \", \"x\", \"\"]";
  using List = std::vector<std::string>;
  // Any readable NORVA_CORS_ORIGINS replaces the file list, even an empty or blank one, which
  // gives an empty list. The value is split on commas, each item is trimmed and empty items are
  // dropped, so " a , ,b" gives a and b. A value that is not valid UTF-8 is ignored as if unset,
  // so the file list stays.
  const std::vector<std::pair<Vars, List>> cases{
      {{}, {" x ", "x", ""}},
      {{{"NORVA_CORS_ORIGINS", ""}}, {}},
      {{{"NORVA_CORS_ORIGINS", "  "}}, {}},
      {{{"NORVA_CORS_ORIGINS", " a , ,b"}}, {"a", "b"}},
      {{{"NORVA_CORS_ORIGINS", "\xff"}}, {" x ", "x", ""}},
  };
  for (const auto& [vars, expected] : cases) {
    EXPECT_EQ(resolve_ok(vars, file).cors_origins, expected);
  }
  // With neither source set, the list is empty.
  EXPECT_TRUE(resolve_ok({}, "").cors_origins.empty());
}

TEST_F(ResolveSettings, LogLevelAndReasoningMode) {
  const std::string_view file = "logging.level = \"warn\"\nagent.reasoningMode = \"high\"";
  auto config = resolve_ok({}, file);
  EXPECT_EQ(config.log_level, LogLevel::warn);
  EXPECT_EQ(config.agent_reasoning_mode, AgentReasoningMode::high);

  // NORVA_LOG_LEVEL is trimmed and matched regardless of case. A blank NORVA_AGENT_REASONING_MODE
  // counts as unset, so NORVA_CODEX_REASONING_MODE is used, and its Partial-Medium yields medium.
  // Both results override the file.
  config = resolve_ok({{"NORVA_LOG_LEVEL", " DEBUG "},
                       {"NORVA_AGENT_REASONING_MODE", " \t"},
                       {"NORVA_CODEX_REASONING_MODE", "Partial-Medium"}},
                      file);
  EXPECT_EQ(config.log_level, LogLevel::debug);
  EXPECT_EQ(config.agent_reasoning_mode, AgentReasoningMode::medium);

  // "warning" is not accepted as a spelling of warn, and the error lists the allowed words.
  EXPECT_EQ(resolve_error({{"NORVA_LOG_LEVEL", " warning "}}, file),
            "log level must be error, warn, info, debug or trace, got warning");
  // An invalid NORVA_AGENT_REASONING_MODE is an error even though NORVA_CODEX_REASONING_MODE holds
  // a valid low.
  EXPECT_EQ(
      resolve_error(
          {{"NORVA_AGENT_REASONING_MODE", " max "}, {"NORVA_CODEX_REASONING_MODE", "low"}}, file),
      "agent reasoning mode must be high, medium or low, got max");
}

TEST_F(ResolveSettings, CdnBaseUrlLosesTrailingSlashesAndFallsBackToTheBuildDefault) {
  const std::string fallback(default_cdn_base_url());
  // Trailing slashes are stripped from either source. A variable that becomes empty after
  // stripping, such as "/", yields the build default rather than the file value. A blank variable
  // is skipped, so the file still applies. A blank file value also yields the default.
  const std::vector<std::tuple<Vars, std::string_view, std::string>> cases{
      {{{"NORVA_CDN_BASE_URL", "http://c.example///"}}, "", "http://c.example"},
      {{{"NORVA_CDN_BASE_URL", "/"}}, "cdn.baseUrl = \"http://file\"", fallback},
      {{}, "cdn.baseUrl = \" http://file/ \"", "http://file"},
      {{}, "cdn.baseUrl = \" \"", fallback},
      {{{"NORVA_CDN_BASE_URL", " "}}, "cdn.baseUrl = \"http://file\"", "http://file"},
      {{}, "", fallback},
  };
  for (const auto& [vars, file, expected] : cases) {
    // Several cases share the same variables, so failures are tagged with the file text.
    SCOPED_TRACE(file);
    EXPECT_EQ(resolve_ok(vars, file).cdn_base_url, expected);
  }
}

TEST_F(ResolveSettings, ReadsEachVariableOnceInOrderAndStopsAtTheFirstFault) {
  // This is every variable in the order resolution reads them when nothing fails. FakeEnvironment
  // logs each read, so env_.reads() can be compared with these lists.
  const std::vector<std::string> all{"NORVA_CONFIG_FILE",
                                     "NORVA_CONFIG",
                                     "HOME",
                                     "USERPROFILE",
                                     "NORVA_WORKDIR",
                                     "NORVA_DATA_ROOT",
                                     "NORVA_DATABASE_PATH",
                                     "NORVA_BIND",
                                     "NORVA_HOST",
                                     "NORVA_PORT",
                                     "NORVA_UI_ROOT",
                                     "NORVA_SECRET_KEY",
                                     "NORVA_CHROME_PATH",
                                     "NORVA_CHROME_HEADLESS",
                                     "NORVA_CORS_ORIGINS",
                                     "NORVA_LOG_LEVEL",
                                     "NORVA_AGENT_REASONING_MODE",
                                     "NORVA_CODEX_REASONING_MODE",
                                     "NORVA_CDN_BASE_URL",
                                     "NORVA_PLATFORM_URL",
                                     "NORVA_PLATFORM_TOKEN"};
  // Returns the prefix of all that ends with and includes last, for cases that stop at a fault.
  // last must be in the list.
  const auto upto = [&](std::string_view last) {
    const auto end = std::find(all.begin(), all.end(), last);
    return std::vector<std::string>(all.begin(), end + 1);
  };
  // Returns a copy of names without name, for variables that resolution skips.
  const auto without = [](std::vector<std::string> names, std::string_view name) {
    std::erase(names, std::string(name));
    return names;
  };
  struct Case {
    Vars vars;
    std::vector<std::string> reads;
  };
  const auto missing = (dir_.path() / "none.toml").string();
  // A missing named file stops after the first read. A set HOME means USERPROFILE is not read, and
  // a valid NORVA_BIND means NORVA_HOST and NORVA_PORT are not read. A bad value ends reading at
  // its own name. A set NORVA_AGENT_REASONING_MODE means NORVA_CODEX_REASONING_MODE is not read.
  const std::vector<Case> cases{
      {{}, all},
      {{{"NORVA_CONFIG_FILE", missing}}, {"NORVA_CONFIG_FILE"}},
      {{{"HOME", "/h"}, {"NORVA_BIND", "127.0.0.1:1"}},
       without(without(without(all, "USERPROFILE"), "NORVA_HOST"), "NORVA_PORT")},
      {{{"NORVA_BIND", "x"}}, upto("NORVA_BIND")},
      {{{"NORVA_PORT", "0"}}, upto("NORVA_PORT")},
      {{{"NORVA_CHROME_HEADLESS", "on"}}, upto("NORVA_CHROME_HEADLESS")},
      {{{"NORVA_LOG_LEVEL", "x"}}, upto("NORVA_LOG_LEVEL")},
      {{{"NORVA_AGENT_REASONING_MODE", "x"}}, upto("NORVA_AGENT_REASONING_MODE")},
      {{{"NORVA_AGENT_REASONING_MODE", "low"}}, without(all, "NORVA_CODEX_REASONING_MODE")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vars.empty() ? "" : c.vars.begin()->first);
    (void)resolve(c.vars, "");
    // resolve rebuilds env_, so each case starts with an empty read log. The result is discarded
    // because only the read order matters.
    EXPECT_EQ(env_.reads(), c.reads);
  }
}

}  // namespace
}  // namespace norva::config
