/*
 * Tests the WebView2 runtime search and the webview data folder against real folder trees built in
 * a TempDir. Most cases point LOCALAPPDATA at the tree and clear
 * WEBVIEW2_BROWSER_EXECUTABLE_FOLDER through ScopedEnv, so the process environment is changed and
 * then restored for each case. The non-ASCII test uses a FakeEnvironment instead. Results are read
 * back from the variable, from the returned paths, or from the records in the client log.
 */
#include "client/webview_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "client/tests/test_support.h"
#include "os/path_text.h"
#include "os/testing/fake_environment.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;
using test_support::read_lines;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// This is the same name the code under test writes, so the tests can read the result straight from
// the process environment.
constexpr const char* kVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Tree builders under the search folder.
void runtime(const fs::path& search, const fs::path& name) {
  fs::create_directories(search / name);
  // The marker only has to be a regular file, so it is left empty.
  write_file(search / name / "msedgewebview2.exe", "");
}

// Keeps unset apart from set-but-empty, because an empty variable must count as existing.
std::optional<std::string> variable() {
  const char* value = std::getenv(kVariable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(WebviewRuntimeTest, ChoosesTheGreatestRuntimeFolderByName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& search)> build;
    // Nothing here means the variable must still be unset afterwards.
    std::optional<std::string> chosen;  // entry name under the search folder
  };
  const std::vector<Case> cases = {
      {"plain name order, not versions",
       [](const fs::path& s) {
         // Paths compare by characters, so '9' beats '1' and "99.0" is chosen over "120.0".
         runtime(s, "120.0");
         runtime(s, "99.0");
       },
       "99.0"},
      {"a prefix comes first",
       [](const fs::path& s) {
         // "120" is a prefix of "120.0", so it compares smaller and "120.0" wins.
         runtime(s, "120");
         runtime(s, "120.0");
       },
       "120.0"},
      {"marker that is a folder",
       [](const fs::path& s) { fs::create_directories(s / "130.0" / "msedgewebview2.exe"); },
       std::nullopt},
      {"folder without the marker",
       [](const fs::path& s) {
         // "zzz" would win by name, but it has no marker, so it is dropped before the greatest is
         // picked.
         fs::create_directories(s / "zzz");
         runtime(s, "1.0");
       },
       "1.0"},
      {"plain file is ignored",
       [](const fs::path& s) {
         fs::create_directories(s);
         // A plain file named "999" fails the folder test, so the search finds nothing.
         write_file(s / "999", "");
       },
       std::nullopt},
      {"link to a runtime is named by the link",
       [](const fs::path& s) {
         // The real runtime sits beside the search folder and is reached through the link "5.0".
         // The variable names the link's path, because the result joins the search folder with the
         // entry's name.
         runtime(s.parent_path(), "elsewhere");
         fs::create_directories(s);
         fs::create_directory_symlink(s.parent_path() / "elsewhere", s / "5.0");
       },
       "5.0"},
      {"broken link",
       [](const fs::path& s) {
         fs::create_directories(s);
         // The link points nowhere, so the folder test fails without an error being raised.
         fs::create_directory_symlink(s / "missing", s / "7.0");
       },
       std::nullopt},
      {"no search folder", [](const fs::path&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    // This mirrors the code's LOCALAPPDATA/Norva/webview2-x64 layout.
    const fs::path search = base / "Norva" / "webview2-x64";
    c.build(search);
    ScopedEnv local("LOCALAPPDATA", base.path().string());
    // Any existing value, even an empty one, would stop the search, so the variable is removed
    // first.
    ScopedEnv unset(kVariable, std::nullopt);
    configure_webview2_runtime();
    EXPECT_EQ(variable(), c.chosen ? std::optional((search / *c.chosen).string()) : std::nullopt);
  }
}

// LOCALAPPDATA is UTF-8 text like every variable, and the folder found under
// it is named in the variable as text again.
TEST(WebviewRuntimeTest, FindsTheRuntimeUnderNonAsciiNames) {
  struct Case {
    // This is a relative part that may hold '/', so it is turned into native separators before
    // use.
    std::u8string base;  // below the test's folder
    std::u8string runtime;
  };
  const std::vector<Case> cases = {
      {u8"张三/AppData/Local", u8"120.0.2210.91"},
      {u8"Local", u8"运行时"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(os::path_to_utf8(fs::path(c.base)));
    TempDir dir;
    const fs::path base = dir / fs::path(c.base).make_preferred();
    const fs::path search = base / "Norva" / "webview2-x64";
    runtime(search, fs::path(c.runtime));
    // The fake environment holds LOCALAPPDATA as UTF-8 text, and the result is written back into
    // it, so the process environment stays untouched.
    os::testing::FakeEnvironment env({{"LOCALAPPDATA", os::path_to_utf8(base)}});
    configure_webview2_runtime(env);
    EXPECT_EQ(env.get(kVariable), os::path_to_utf8(search / fs::path(c.runtime)));
  }
}

TEST(WebviewRuntimeTest, ExistingVariableOrMissingBaseLeavesEverythingAlone) {
  TempDir base;
  runtime(base / "Norva" / "webview2-x64", "1.0");
  {
    ScopedEnv local("LOCALAPPDATA", base.path().string());
    // Set to empty, the variable counts as existing: it stays empty even though runtime "1.0" is
    // present.
    ScopedEnv empty(kVariable, "");
    configure_webview2_runtime();
    EXPECT_EQ(variable(), "");
  }
  {
    // Without LOCALAPPDATA there is no search, and the variable stays unset.
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv unset(kVariable, std::nullopt);
    configure_webview2_runtime();
    EXPECT_EQ(variable(), std::nullopt);
  }
}

TEST(WebviewRuntimeTest, EmptyBaseSearchesUnderTheCurrentFolder) {
  TempDir base;
  runtime(base / "Norva" / "webview2-x64", "2.0");
  const fs::path before = fs::current_path();
  fs::current_path(base.path());
  // An empty LOCALAPPDATA gives a relative search path, "Norva/webview2-x64", which resolves
  // against the current folder, so the variable ends up relative too.
  ScopedEnv local("LOCALAPPDATA", "");
  ScopedEnv unset(kVariable, std::nullopt);
  configure_webview2_runtime();
  // The old current folder is restored before the TempDir is removed at scope exit.
  fs::current_path(before);
  EXPECT_EQ(variable(), "Norva/webview2-x64/2.0");
}

TEST(WebviewRuntimeTest, FindListsEveryRuntimeFolder) {
  TempDir base;
  runtime(base.path(), "a");
  runtime(base.path(), "b");
  fs::create_directories(base / "c");
  // The listing order is the file system's, so only membership is checked. "c" has no marker and
  // is left out.
  EXPECT_THAT(find_webview2_runtime_dirs(base.path()),
              ::testing::UnorderedElementsAre(base / "a", base / "b"));
  // A missing folder gives an empty list, not an error.
  EXPECT_THAT(find_webview2_runtime_dirs(base / "missing"), ::testing::IsEmpty());
}

TEST(WebviewDataDirTest, CreatesReusesOrWarns) {
  TempDir logs;
  auto logger = ClientLogger::init_with(logs.path());
  auto records = [&] {
    auto lines = read_lines(logs / "client.log");
    std::vector<std::string> out;
    // Skips the log's first line and the first 24 characters of each later line, leaving only
    // level, target and message to compare.
    for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].substr(24));
    return out;
  };

  TempDir base;
  EXPECT_EQ(make_webview_data_dir(base / "com.norva.desktop", logger),
            base / "com.norva.desktop" / "webview-v2");
  EXPECT_TRUE(fs::is_directory(base / "com.norva.desktop" / "webview-v2"));
  // The second call finds the folder already there, which is not an error.
  EXPECT_EQ(make_webview_data_dir(base / "com.norva.desktop", logger),
            base / "com.norva.desktop" / "webview-v2");  // exists already
  // An unknown base gives nothing and writes no record.
  EXPECT_EQ(make_webview_data_dir(std::unexpected(std::string("no data home")), logger),
            std::nullopt);
  EXPECT_THAT(records(), ::testing::IsEmpty());

  fs::create_directories(base / "blocked");
  // A plain file named webview-v2 stands in the way, so the folder cannot be created and exactly
  // one warn record appears.
  write_file(base / "blocked" / "webview-v2", "");
  EXPECT_EQ(make_webview_data_dir(base / "blocked", logger), std::nullopt);
  EXPECT_THAT(records(),
              ::testing::ElementsAre("warn  client failed to create webview data directory " +
                                     (base / "blocked" / "webview-v2").string() +
                                     ": Not a directory (os error 20)"));
}

}  // namespace
}  // namespace norva::client
