/*
 * Tests the fields of resolve_serve_config that come from paths, home folders and the bind
 * address, using the ResolveFixture helpers. One test fixes every field produced by the built-in
 * text. Another shows that a real file replaces that text whole instead of being layered over it.
 * The rest cover where the home folder comes from, how path settings expand ~ and $HOME and which
 * source wins, that non-ASCII folder names survive, and the full table of bind, host and port
 * rules with their error messages.
 */
#include <gtest/gtest.h>

#include "os/path_text.h"
#include "serve/modules/config/build_settings.h"
#include "serve/modules/config/tests/resolve_test_support.h"

namespace norva::config {
namespace {

using testing::ResolveFixture;
using testing::Vars;
namespace fs = std::filesystem;

using Resolve = ResolveFixture;

TEST_F(Resolve, BuiltInTextGivesItsEffectiveConfiguration) {
  // A nullopt file text selects the Embedded source, and HOME alone fixes the workdir and
  // everything derived from it.
  const auto config = resolve_ok({{"HOME", "/home/u"}}, std::nullopt);
  EXPECT_EQ(config.workdir, fs::path("/home/u/norva"));
  // When unset, data_root is workdir/data and database_path is data_root/norva.sqlite.
  EXPECT_EQ(config.data_root, fs::path("/home/u/norva/data"));
  EXPECT_EQ(config.database_path, fs::path("/home/u/norva/data/norva.sqlite"));
  EXPECT_EQ(to_string(config.bind_addr), "127.0.0.1:9001");
  EXPECT_EQ(config.ui_root, std::nullopt);
  EXPECT_EQ(config.secret_key, std::nullopt);
  EXPECT_EQ(config.chrome_path, std::nullopt);
  EXPECT_FALSE(config.chrome_headless);
  EXPECT_TRUE(config.cors_origins.empty());
  EXPECT_EQ(config.log_level, LogLevel::info);
  EXPECT_EQ(config.agent_reasoning_mode, AgentReasoningMode::low);
  EXPECT_EQ(config.cdn_base_url, default_cdn_base_url());
  // The built-in text's platform url equals the NORVA_PLATFORM_URL_SETTING build value.
  EXPECT_EQ(config.platform_url, NORVA_PLATFORM_URL_SETTING);
  EXPECT_EQ(config.platform_token, std::nullopt);
  // logs_dir derives from the workdir, not from data_root.
  EXPECT_EQ(logs_dir(config), fs::path("/home/u/norva/logs"));
}

TEST_F(Resolve, RealFileReplacesTheBuiltInTextWhole) {
  // Only the port is given, yet the reasoning mode is medium and platform_url is unset, unlike the
  // built-in low and build url. Keys missing from a real file take the code's defaults, not the
  // built-in text's values.
  const auto config = resolve_ok({{"HOME", "/home/u"}}, "[server]\nport = 9100\n");
  EXPECT_EQ(to_string(config.bind_addr), "127.0.0.1:9100");
  EXPECT_EQ(config.workdir, fs::path("/home/u/norva"));
  EXPECT_EQ(config.agent_reasoning_mode, AgentReasoningMode::medium);
  EXPECT_EQ(config.log_level, LogLevel::info);
  EXPECT_EQ(config.cdn_base_url, default_cdn_base_url());
  EXPECT_EQ(config.platform_url, std::nullopt);
}

TEST_F(Resolve, HomeFolderComesFromTheFirstSetSource) {
  // HOME beats USERPROFILE, and a blank or non-UTF-8 HOME counts as unset. USERPROFILE is trimmed,
  // and '/' joins norva even after a backslash path. With neither variable set, the fixture's
  // env_.profile of /profile is used.
  const std::vector<std::pair<Vars, fs::path>> cases{
      {{{"HOME", "/h"}, {"USERPROFILE", "/p"}}, "/h/norva"},
      {{{"HOME", " \t"}, {"USERPROFILE", " C:\\Users\\u "}}, "C:\\Users\\u/norva"},
      {{{"HOME", "\xff"}, {"USERPROFILE", "/p"}}, "/p/norva"},
      {{}, "/profile/norva"},
  };
  for (const auto& [vars, workdir] : cases) {
    EXPECT_EQ(resolve_ok(vars, "").workdir, workdir);
  }
  // With no profile either, the workdir falls back to a path relative to the current folder.
  env_.profile.reset();
  // Calls resolve_serve_config directly because resolve() would set the profile again.
  EXPECT_EQ(resolve_serve_config({ConfigSource::File{dir_.write("e.toml", "")}}, env_)->workdir,
            fs::path("./norva"));
}

TEST_F(Resolve, PathSettingsTakeEnvironmentOverFileOverDefault) {
  // ~ and $HOME are expanded in file paths, but ~ followed by a backslash is not, so chromePath
  // stays literal.
  const std::string file =
      "[storage]\nworkdir = \"~/filework\"\ndataRoot = \"$HOME/filedata\"\n"
      "[ui]\nroot = \" ui \"\n[browser]\nchromePath = \"~\\\\chrome\"\n";
  auto config = resolve_ok({{"HOME", "/h"}}, file);
  EXPECT_EQ(config.workdir, fs::path("/h/filework"));
  EXPECT_EQ(config.data_root, fs::path("/h/filedata"));
  EXPECT_EQ(config.database_path, fs::path("/h/filedata/norva.sqlite"));
  EXPECT_EQ(config.ui_root, fs::path(" ui "));  // file paths are not trimmed
  EXPECT_EQ(config.chrome_path, fs::path("~\\chrome"));

  config = resolve_ok({{"HOME", "/h"},
                       {"NORVA_WORKDIR", " ~ "},
                       {"NORVA_DATABASE_PATH", "${HOME}/db"},
                       {"NORVA_UI_ROOT", "~\\ui"},
                       {"NORVA_CHROME_PATH", "/c"}},
                      file);
  EXPECT_EQ(config.workdir, fs::path("/h"));
  EXPECT_EQ(config.data_root, fs::path("/h/filedata"));
  EXPECT_EQ(config.database_path, fs::path("/h/db"));
  EXPECT_EQ(config.ui_root, fs::path("~\\ui"));
  EXPECT_EQ(config.chrome_path, fs::path("/c"));

  // The variable overrides an empty file workdir, and data_root then follows the new workdir.
  config = resolve_ok({{"HOME", "/h"}, {"NORVA_WORKDIR", "/w"}}, "storage.workdir = \"\"");
  EXPECT_EQ(config.workdir, fs::path("/w"));
  EXPECT_EQ(config.data_root, fs::path("/w/data"));
  // Without a variable, an empty file workdir stays an empty path instead of taking the home
  // default.
  EXPECT_EQ(resolve_ok({}, "storage.workdir = \"\"").workdir, fs::path(""));
}

// Folder names come as UTF-8 text from the environment and the file; they
// must reach the path with their characters, not byte by byte.
TEST_F(Resolve, NonAsciiFolderNamesKeepTheirCharacters) {
  // The named file sits in a non-ASCII folder, so its path handed over in NORVA_CONFIG_FILE is
  // checked as well.
  const fs::path named =
      dir_.write(fs::path(u8"配置") / "norva.toml", "storage.workdir = '/srv/诺瓦'");
  struct Case {
    const char* name;
    Vars vars;
    std::optional<std::string_view> file_text;
    // The expected workdir is kept as UTF-8 text so that fs::path builds it from characters.
    std::u8string workdir;
  };
  const std::vector<Case> cases{
      {"home", {{"HOME", "/home/张三"}}, std::nullopt, u8"/home/张三/norva"},
      {"profile", {{"USERPROFILE", "C:/Users/张三"}}, std::nullopt, u8"C:/Users/张三/norva"},
      {"work folder variable", {{"NORVA_WORKDIR", "D:/数据/工作"}}, std::nullopt, u8"D:/数据/工作"},
      {"variable under home",
       {{"HOME", "/home/张三"}, {"NORVA_WORKDIR", "~/工作"}},
       "",
       u8"/home/张三/工作"},
      {"file under home",
       {{"HOME", "/home/张三"}},
       "storage.workdir = '~/文档/norva'",
       u8"/home/张三/文档/norva"},
      {"named file", {{"NORVA_CONFIG_FILE", os::path_to_utf8(named)}}, std::nullopt, u8"/srv/诺瓦"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = resolve_ok(c.vars, c.file_text);
    EXPECT_EQ(config.workdir, fs::path(c.workdir));
    // logs_dir must keep the characters too.
    EXPECT_EQ(logs_dir(config), fs::path(c.workdir) / "logs");
  }
}

TEST_F(Resolve, BindAddressRules) {
  struct Case {
    Vars vars;
    std::string_view file;
    std::string expected;  // the address, or the error message
  };
  // Each error case expects one of these prefixes followed by the trimmed offending value.
  const std::string bind = "bind address must be a socket address, got ";
  const std::string host = "server host must be an IP address or localhost, got ";
  const std::string port = "server port must be an integer between 1 and 65535, got ";
  // All three server keys are set here, so the cases show which key wins.
  const std::string_view full =
      "[server]\nbindAddr = \"10.0.0.1:7000\"\nhost = \"10.0.0.2\"\nport = 7002";
  // NORVA_BIND must be a literal IP:port with IPv6 in brackets, and port 0 is allowed. Once
  // NORVA_BIND is valid, the host and port variables are ignored even when bad, while a blank
  // NORVA_BIND is skipped. A file bindAddr beats the file's host and port, but a host or port
  // variable beats it and joins the file's other part. Host accepts IPs, bare IPv6 (printed
  // bracketed) and localhost in any case, which maps to 127.0.0.1. A variable port may carry a
  // sign or leading zeros but must lie within 1..65535, while the file accepts 0. Host is checked
  // before port.
  const std::vector<Case> cases{
      {{{"NORVA_BIND", "  0.0.0.0:8080 "}}, "", "0.0.0.0:8080"},
      {{{"NORVA_BIND", "[::1]:0"}}, "", "[::1]:0"},
      {{{"NORVA_BIND", "localhost:8080"}}, "", bind + "localhost:8080"},
      {{{"NORVA_BIND", "127.0.0.1"}}, "", bind + "127.0.0.1"},
      {{{"NORVA_BIND", "::1:80"}}, "", bind + "::1:80"},
      {{{"NORVA_BIND", "1.2.3.4:65536"}}, "", bind + "1.2.3.4:65536"},
      {{{"NORVA_BIND", "1.2.3.4:80"}, {"NORVA_HOST", "bad"}, {"NORVA_PORT", "x"}},
       "",
       "1.2.3.4:80"},
      {{{"NORVA_BIND", " "}, {"NORVA_PORT", "8000"}}, "", "127.0.0.1:8000"},
      {{}, full, "10.0.0.1:7000"},
      {{}, "server.bindAddr = \" [::]:9 \"", "[::]:9"},
      {{}, "server.bindAddr = \"host:1\"", bind + "host:1"},
      {{}, "server.bindAddr = \"  \"\nserver.port = 5", "127.0.0.1:5"},
      {{}, "server.port = 0", "127.0.0.1:0"},
      {{{"NORVA_PORT", "7100"}}, full, "10.0.0.2:7100"},
      {{{"NORVA_HOST", "10.0.0.3"}}, full, "10.0.0.3:7002"},
      {{{"NORVA_HOST", "10.0.0.3"}}, "", "10.0.0.3:9001"},
      {{{"NORVA_HOST", "LocalHost"}}, "", "127.0.0.1:9001"},
      {{{"NORVA_HOST", "::1"}}, "", "[::1]:9001"},
      {{{"NORVA_HOST", "[::1]"}}, "", host + "[::1]"},
      {{{"NORVA_HOST", "localhost."}}, "", host + "localhost."},
      {{{"NORVA_HOST", "example.com"}}, "", host + "example.com"},
      {{}, "server.host = \" localhost \"", "127.0.0.1:9001"},
      {{}, "server.host = \"nowhere\"", host + "nowhere"},
      {{}, "server.host = \" \"\nserver.port = 6", "127.0.0.1:6"},
      {{{"NORVA_PORT", "+8080"}}, "", "127.0.0.1:8080"},
      {{{"NORVA_PORT", "08080"}}, "", "127.0.0.1:8080"},
      {{{"NORVA_PORT", "0"}}, "", port + "0"},
      {{{"NORVA_PORT", "65536"}}, "", port + "65536"},
      {{{"NORVA_PORT", "-1"}}, "", port + "-1"},
      {{{"NORVA_PORT", "80a"}}, "", port + "80a"},
      {{{"NORVA_PORT", "+"}}, "", port + "+"},
      {{{"NORVA_PORT", "99999999999999999999"}}, "", port + "99999999999999999999"},
      {{{"NORVA_HOST", "nope"}, {"NORVA_PORT", "nope"}}, "", host + "nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " | " + (c.vars.empty() ? "" : c.vars.begin()->second));
    const auto result = resolve(c.vars, c.file);
    // Compares either the printed address or the error message against the single expected string.
    EXPECT_EQ(result ? to_string(result->bind_addr) : result.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace norva::config
