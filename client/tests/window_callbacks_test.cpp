/*
 * Drives the new-window handler, focus_main_window and webview_data_dir through an app on
 * trellis's TestBackend. A RecordingOpener takes the place of the system opener, and a
 * ClientLogger writes into a temporary folder. Each ClientApp builds a fresh app, log and opener,
 * so nothing carries over between cases.
 */
#include "client/window_callbacks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "client/tests/test_support.h"
#include "client/webview_runtime.h"
#include "trellis/plugins/opener.h"
#include "trellis/testing/test_backend.h"

namespace norva::client {
namespace {

using test_support::read_lines;
using test_support::ScopedEnv;
using test_support::TempDir;
using trellis::testing::TestBackend;

// Every address the opener was asked to open; addresses holding "fail" fail.
struct RecordingOpener {
  // The vector is shared so the test can see every address passed to the copy of the backend that
  // the plugin holds.
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  trellis::Opener::Backend backend() const {
    return [opened = opened](const std::string& url) -> std::expected<void, std::string> {
      opened->push_back(url);
      // Any address containing "fail" is refused, which gives the error-record case.
      if (url.find("fail") != std::string::npos) return std::unexpected("no default browser");
      return {};
    };
  }
};

trellis::AppContext context() {
  trellis::AppContext context;
  // The identifier names the application's local data folder, which the last test expects as
  // data/"com.norva.desktop".
  context.settings.identifier = "com.norva.desktop";
  return context;
}

// An application on the test backend with the opener and the logger as state.
struct ClientApp {
  // Members start in declaration order. The log folder must exist before the logger, and the
  // opener and backend before the app, whose initializer uses all three.
  TempDir logs;
  ClientLogger logger = ClientLogger::init_with(logs.path());
  RecordingOpener opener;
  std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
  trellis::App app = [&] {
    auto built = trellis::Builder()
                     .backend(backend)
                     .plugin(trellis::opener_plugin(false, opener.backend()))
                     .manage(logger)
                     .build(context());
    // A failed build throws, so the test fails while building ClientApp.
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();

  void open_window(const std::string& label) {
    auto handle = app.handle();
    auto window = trellis::WebviewWindowBuilder(handle, label, "http://127.0.0.1:1/")
                      .on_new_window(make_new_window_handler(handle, logger))
                      .build();
    // Being an ASSERT, a failure here leaves only open_window, not the whole test.
    ASSERT_TRUE(window.has_value()) << window.error();
  }
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    auto lines = read_lines(logs / "client.log");
    // Same parsing as in the runtime tests: the first line is skipped and each record loses its
    // first 24 characters.
    for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].substr(24));
    return out;
  }
};

TEST(NewWindowHandlerTest, WebLinksGoToTheDefaultBrowserAndNothingOpensHere) {
  struct Case {
    std::string requested;
    std::vector<std::string> opened;
    std::string record;
  };
  // The expected strings show the address arriving normalized: scheme and host lowercased, a bare
  // host given a trailing "/", and an empty request turned into about:blank.
  const std::vector<Case> cases = {
      {"HTTPS://Example.COM/a?b#c",
       {"https://example.com/a?b#c"},
       "info  client opened https://example.com/a?b#c in default browser"},
      {"http://127.0.0.1:4321",
       {"http://127.0.0.1:4321/"},
       "info  client opened http://127.0.0.1:4321/ in default browser"},
      {"http://fail.example/",
       {"http://fail.example/"},
       "error client failed to open http://fail.example/ in default browser: no default browser"},
      {"mailto:someone@example.com",
       {},
       "warn  client blocked new window for mailto:someone@example.com"},
      {"about:blank", {}, "warn  client blocked new window for about:blank"},
      {"", {}, "warn  client blocked new window for about:blank"},
      {"file:///etc/passwd", {}, "warn  client blocked new window for file:///etc/passwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    ClientApp client;
    client.open_window("main");
    // Every request is answered with Deny, whether it was opened, failed or blocked.
    EXPECT_EQ(client.backend->request_new_window("main", c.requested),
              trellis::NewWindowResponse::Deny);
    EXPECT_THAT(*client.opener.opened, ::testing::ElementsAreArray(c.opened));
    EXPECT_THAT(client.records(), ::testing::ElementsAre(c.record));
    // No second window ever appears, whatever the address.
    EXPECT_THAT(client.backend->window_labels(), ::testing::ElementsAre("main"));
  }
}

TEST(FocusMainWindowTest, BringsMainForwardAndNothingElse) {
  ClientApp client;
  auto handle = client.app.handle();
  // Called before any window exists, it returns quietly. Its arguments and folder are ignored.
  focus_main_window(handle, {"--ignored"}, "/nowhere");  // no window yet: nothing happens
  EXPECT_THAT(client.backend->window_labels(), ::testing::IsEmpty());

  client.open_window("main");
  client.open_window("other");
  focus_main_window(handle, {}, "");
  const auto main = client.backend->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->unminimized, 1);
  EXPECT_EQ(main->shown, 1);
  // Each of the three requests is made exactly once.
  EXPECT_EQ(main->focused, 1);
  const auto other = client.backend->window("other");
  EXPECT_EQ(other->unminimized + other->shown + other->focused, 0);
  EXPECT_THAT(client.records(), ::testing::IsEmpty());
}

TEST(WebviewDataDirTest, LivesInTheApplicationsLocalDataFolder) {
  TempDir data;
  // Set before the ClientApp is built and kept alive after it, so the app's local data folder
  // resolves under this temporary folder.
  ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  ClientApp client;
  // Besides returning the path, this creates the folder, which is checked below.
  auto dir = webview_data_dir(client.app.handle());
  auto base = client.app.handle().app_local_data_dir();
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(*base, data / "com.norva.desktop");
  EXPECT_EQ(dir, *base / "webview-v2");
  EXPECT_TRUE(std::filesystem::is_directory(*base / "webview-v2"));
}

}  // namespace
}  // namespace norva::client
