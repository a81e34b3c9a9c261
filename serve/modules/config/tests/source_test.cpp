/*
 * Tests how the configuration source is chosen and how the process-level loader uses the real
 * environment. choose_config_source runs against a FakeEnvironment with candidate paths in a temp
 * folder. The ProcessState tests change the real environment and current folder for
 * load_serve_config and default_config_source, then restore both. Together they show the candidate
 * order, that .env is applied before the source is chosen, and that an already set variable beats
 * the value in .env.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/config.h"
#include "serve/modules/config/tests/test_support.h"

namespace norva::config {
namespace {

using testing::FakeEnvironment;
using testing::TempDir;
namespace fs = std::filesystem;

// Returns the path of a File source, or nullopt for the built-in text, so each expectation
// compares a single optional.
std::optional<fs::path> file_of(const ConfigSource& source) {
  if (const auto* file = std::get_if<ConfigSource::File>(&source.choice)) return file->path;
  return std::nullopt;
}

TEST(ChooseConfigSource, FirstCandidateThenCurrentFolderThenBuiltIn) {
  TempDir dir;
  const auto first = dir.write("first/norva.prod.toml", "");
  // The second file sits under cwd at the relative serve/assert/config path that the
  // current-folder step looks for.
  const auto second = dir.write("cwd/serve/assert/config/norva.prod.toml", "");
  // Under folder that name is a directory, so it must not be chosen.
  fs::create_directories(dir.path() / "folder/serve/assert/config/norva.prod.toml");
  fs::create_directories(dir.path() / "empty");
  fs::create_symlink(first, dir.path() / "link.toml");
  struct Case {
    fs::path first_candidate;
    std::optional<fs::path> current;
    std::optional<fs::path> expected;
  };
  // An existing candidate file, or a symlink to one, wins outright. A missing candidate, or one
  // that is a directory, falls through to the current folder's file. Without that file, or without
  // a current folder, the result is the built-in text.
  const std::vector<Case> cases{
      {first, dir.path() / "cwd", first},
      {dir.path() / "link.toml", std::nullopt, dir.path() / "link.toml"},
      {dir.path() / "missing.toml", dir.path() / "cwd", second},
      {dir.path() / "first", dir.path() / "cwd", second},
      {dir.path() / "missing.toml", dir.path() / "folder", std::nullopt},
      {dir.path() / "missing.toml", dir.path() / "empty", std::nullopt},
      {dir.path() / "missing.toml", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_candidate);
    FakeEnvironment env;
    env.current = c.current;
    EXPECT_EQ(file_of(choose_config_source(env, c.first_candidate)), c.expected);
  }
}

TEST(ChooseConfigSource, LoadsDotenvBeforeChoosing) {
  TempDir dir;
  dir.write(".env", "NORVA_LOG_LEVEL=debug\n");
  FakeEnvironment env;
  env.current = dir.path();
  (void)choose_config_source(env, dir.path() / "missing.toml");
  EXPECT_EQ(env.vars().at("NORVA_LOG_LEVEL"), "debug");
}

// Changes the real process's environment and current folder; restores both.
class ProcessState : public ::testing::Test {
 protected:
  // Saves and clears every touched variable so each test starts with none of them set.
  void SetUp() override {
    cwd_ = fs::current_path();
    for (const char* name : kTouched) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  // Restores the folder first, then clears whatever the test set and puts the saved values back.
  void TearDown() override {
    fs::current_path(cwd_);
    for (const char* name : kTouched) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // NORVA_TEST_EXTRA is listed so that .env tests can add it and have it removed afterward.
  static constexpr const char* kTouched[] = {"NORVA_CONFIG_FILE",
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
                                             "NORVA_PLATFORM_TOKEN",
                                             "NORVA_TEST_EXTRA"};
  fs::path cwd_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ProcessState, LoadServeConfigAppliesDotenvFromAParentFolder) {
  TempDir dir;
  dir.write(".env", "export NORVA_WORKDIR=\"" + (dir.path() / "work").string() +
                        "\"\nNORVA_TEST_EXTRA=kept\nNORVA_LOG_LEVEL=trace\n");
  fs::create_directories(dir.path() / "sub");
  // Starting in sub shows that .env is found in a parent folder.
  fs::current_path(dir.path() / "sub");
  ::setenv("HOME", "/home/nobody", 1);
  ::setenv("NORVA_LOG_LEVEL", "warn", 1);

  // The export prefix and quotes are accepted. NORVA_WORKDIR from .env sets the workdir, while
  // NORVA_LOG_LEVEL, already set, keeps warn over the .env trace.
  const auto config = load_serve_config();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(logs_dir(*config), dir.path() / "work" / "logs");
  EXPECT_EQ(config->log_level, LogLevel::warn);
  EXPECT_EQ(config->agent_reasoning_mode, AgentReasoningMode::low);  // the shipped file
  // Variables from .env are written into the process environment, even ones that resolution never
  // uses.
  EXPECT_STREQ(std::getenv("NORVA_TEST_EXTRA"), "kept");
}

TEST_F(ProcessState, DotenvVariablesStayWhenResolutionFails) {
  TempDir dir;
  dir.write(".env", "NORVA_TEST_EXTRA=kept\nNORVA_PORT=70000\n");
  fs::current_path(dir.path());
  // Port 70000 from .env fails resolution, yet the .env variables stay set.
  const auto config = load_serve_config();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "server port must be an integer between 1 and 65535, got 70000");
  EXPECT_STREQ(std::getenv("NORVA_TEST_EXTRA"), "kept");
}

TEST_F(ProcessState, DefaultSourceIsTheShippedFile) {
  TempDir dir;
  fs::current_path(dir.path());
  const auto source = default_config_source();
  // From an empty current folder the source is the shipped file beside module_source_dir(),
  // compared as this exact unnormalized path.
  const auto expected = module_source_dir() / "../../assert/config/norva.prod.toml";
  EXPECT_EQ(file_of(source), expected);
}

}  // namespace
}  // namespace norva::config
