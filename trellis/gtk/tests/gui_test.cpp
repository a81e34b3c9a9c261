// The GTK backend with real WebKit pages, under X.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <thread>

#include "trellis/gtk/tests/gui_fixture.h"
#include "trellis/platform.h"

namespace trellis::test {
namespace {

using ::testing::HasSubstr;

// Width of the icon of the visible window titled `title`; -1 without one.
int icon_width(const std::string& title) {
  // Calls GTK directly, so it must run on the main thread, as on_report does. When several windows
  // match, the last one in the list wins.
  int width = -1;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(window);
    GdkPixbuf* pixbuf = gtk_window_get_icon(window);
    if (t && title == t && pixbuf) width = gdk_pixbuf_get_width(pixbuf);
  }
  g_list_free(all);
  return width;
}

// Counts this process's visible GTK windows, popups included; hidden toplevels are left out.
int visible_toplevels() {
  int count = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next)
    if (gtk_widget_get_visible(GTK_WIDGET(it->data))) ++count;
  g_list_free(all);
  return count;
}

TEST_F(GuiTest, RemotePagesPassOnlyWithTheirOwnGrant) {
  const std::string third = server.url("/third", "localhost");
  // The first page checks an allowed command, non-ASCII text, a lone surrogate (expected back as
  // U+FFFD), a bytes payload, and a command missing from its grant. It then posts a raw message
  // without the invoke key, then moves to the other server.
  server.page("/first", R"(<script>(async () => {
    await report("first greet " + await attempt("greet"));
    await report("first say " + await attempt("plugin:echo|say", { text: "h\u00e9llo" }));
    await report("first lone " + await attempt("plugin:echo|say", { text: "a\ud800b" }));
    await report("first bytes " + await attempt("plugin:echo|say", new Uint8Array([1, 2])));
    await report("first name " + await attempt("plugin:app|name"));
    window.webkit.messageHandlers.trellis.postMessage(JSON.stringify({ cmd: "forged", args: {} }));
    location.href = ")" + second_server.url("/second") +
                            R"(";
  })();</script>)");
  second_server.page("/second", R"(<script>(async () => {
    await report("second greet " + await attempt("greet"));
    location.href = ")" + third + R"(";
  })();</script>)");
  server.page("/third", R"(<script>(async () => {
    await report("third greet " + await attempt("greet"));
    await report("done");
  })();</script>)");
  // Only the last page's "done" ends the run; every earlier report is just collected.
  on_report = [](AppHandle& app, const std::string& text) {
    if (text == "done") app.exit(0);
  };
  ::testing::internal::CaptureStderr();
  const int status = run([&](AppHandle& app) {
    // Grants are keyed by origin and window label. Only this origin may call greet and the echo
    // plug-in; the other two origins may only report.
    app.add_remote_grant(server.url(""), "main", {"greet", "report", "plugin:echo|say"});
    app.add_remote_grant(second_server.url(""), "main", {"report"});
    app.add_remote_grant(server.url("", "localhost"), "main", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/first")).title("grants").build());
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "first greet ok:\"hello\"",
                         "first say ok:\"h\u00e9llo\"",
                         "first lone ok:\"a\uFFFDb\"",
                         "first bytes err:invalid args `text` for command `say`: command say "
                         "expected a value for key text but the IPC call used a bytes payload",
                         "first name err:Command plugin:app|name not allowed by ACL",
                         "second greet err:Command greet not allowed by ACL",
                         "third greet err:Command greet not allowed by ACL",
                         "done",
                     }));
  // The forged message must be dropped before it reaches the handler, as the captured log line
  // confirms.
  EXPECT_EQ(std::count(handled.begin(), handled.end(), "forged"), 0);
  EXPECT_THAT(err, HasSubstr("dropped a page message from window main: command forged without "
                             "the invoke key"));
}

TEST_F(GuiTest, EmbeddedPageCallsTheAppAndIsPhotographed) {
  const auto shot = std::filesystem::path(TRELLIS_ARTIFACT_DIR) / "trellis-window.png";
  // mkdtemp fills the template in place. The "webview" child does not exist yet, so the check at
  // 457 shows that building the window created it.
  char data_template[] = "/tmp/trellis-gui-XXXXXX";
  ASSERT_NE(mkdtemp(data_template), nullptr);
  const std::filesystem::path data = std::filesystem::path(data_template) / "webview";
  // A 3×3 RGBA icon is 3*3*4 = 36 bytes; the width of 3 is what icon_width must find.
  icon = Image{std::vector<std::uint8_t>(3 * 3 * 4, 0xC0), 3, 3};
  int icon_seen = 0;
  std::filesystem::create_directories(shot.parent_path());
  std::filesystem::remove(shot);
  assets->files["/index.html"] =
      std::string("<!doctype html><meta charset=\"utf-8\"><h1>Trellis test window</h1><script>") +
      kPagePrelude +
      "(async () => { await report('local name ' + await attempt('plugin:app|name'));"
      // The second frame begins once the first has been drawn: the page is
      // on the screen for the photograph.
      " await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      " await report('ready'); })();</script>";
  on_report = [&](AppHandle& app, const std::string& text) {
    if (text != "ready") return;
    // The icon is read while the window is still up, before the photograph and the exit.
    icon_seen = icon_width("Trellis test window");
    // import captures the whole root window into `shot`; the app exits with 0 once the command has
    // finished.
    run_then_exit(app, "import -window root '" + shot.string() + "'", 0);
  };
  const int status = run([&](AppHandle& app) {
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", "trellis://localhost/index.html")
                    .title("Trellis test window")
                    .inner_size(640, 400)
                    .center()
                    .data_directory(data)
                    .build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"local name ok:\"Demo\"", "ready"}));
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(icon_seen, 3);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  // Removes the mkdtemp folder together with the data directory inside it.
  std::filesystem::remove_all(data_template);
}

// Preparing makes the context ahead of the window but no folder: the folder
// appears when the window is built, and the window's page in the prepared
// context is served and bridged as any other.
TEST_F(GuiTest, PreparedWebviewsMakeNoFolderAndServeTheWindowBuiltLater) {
  char data_template[] = "/tmp/trellis-gui-XXXXXX";
  ASSERT_NE(mkdtemp(data_template), nullptr);
  const std::filesystem::path data = std::filesystem::path(data_template) / "webview";
  assets->files["/index.html"] =
      std::string("<!doctype html><meta charset=\"utf-8\"><script>") + kPagePrelude +
      "(async () => { await report('local name ' + await attempt('plugin:app|name')); })();"
      "</script>";
  // Starts true, so the EXPECT_FALSE at 485 fails if the queued task never ran.
  bool folder_before_window = true;
  // The page makes exactly one report, so the first report ends the run.
  on_report = [&](AppHandle& app, const std::string&) { app.exit(0); };
  const int status = run([&](AppHandle& app) {
    app.prepare_webviews(data);
    // Queued behind the preparation, on the main thread.
    app.run_on_main([&, app] {
      // Checked on the main thread right before the build, after the preparation has run.
      folder_before_window = std::filesystem::exists(data);
      (void)WebviewWindowBuilder(app, "main", "trellis://localhost/index.html")
          .data_directory(data)
          .build();
    });
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(folder_before_window);
  EXPECT_EQ(reports, (std::vector<std::string>{"local name ok:\"Demo\""}));
  EXPECT_TRUE(std::filesystem::is_directory(data));
  std::filesystem::remove_all(data_template);
}

TEST_F(GuiTest, DeniedNewWindowsReachTheHandlerAndOpenNothing) {
  const std::string link = server.url("/elsewhere");
  // Both a target=_blank link click and window.open must reach on_new_window.
  server.page("/popup", "<a id=\"l\" href=\"" + link + R"(" target="_blank">link</a>
    <script>(async () => {
      document.getElementById("l").click();
      const opened = window.open("https://example.com/y");
      await report("opened null " + (opened === null));
    })();</script>)");
  std::vector<std::string> asked;
  int toplevels = -1;
  // Called from both the new-window hook and on_report because their order is not fixed. It exits
  // only when both requests and the report have arrived, counting windows at that moment: one
  // means no popup opened.
  auto finish_when_done = [&](AppHandle& app) {
    if (asked.size() == 2 && reports.size() == 1) {
      toplevels = visible_toplevels();
      app.exit(0);
    }
  };
  on_report = [&](AppHandle& app, const std::string&) { finish_when_done(app); };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/popup"))
                    .on_new_window([&, app](const Url& url, const NewWindowFeatures&) mutable {
                      asked.push_back(url.href());
                      finish_when_done(app);
                      // With Deny, window.open returns null in the page, and the report says so.
                      return NewWindowResponse::Deny;
                    })
                    .build());
  });
  EXPECT_EQ(status, 0);
  // Sorted because the link and the window.open requests may arrive in either order.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{link, "https://example.com/y"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"opened null true"}));
  EXPECT_EQ(toplevels, 1);
}

TEST_F(GuiTest, AllowedPopupOpensWithoutTheBridge) {
  server.page("/opener", R"(<script>window.open("/popup"); report("opened");</script>)");
  // The popup cannot use the bridge, so it uses fetch to say whether the bridge object and the
  // message handler exist. "undefined,none" means neither was injected.
  server.page("/popup", R"(<script>
    const handler = window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.trellis;
    fetch("/note?text=" + typeof window.__TRELLIS__ + "," + (handler ? "handler" : "none"));
  </script>)");
  int toplevels = 0;
  on_report = [&](AppHandle& app, const std::string&) {
    // The wait runs on the blocking pool so the main loop stays free to open the popup. If
    // wait_until times out, notes stay empty and the check at 549 fails.
    app.runtime().post_blocking([&, app] {
      wait_until([&] { return !server.notes().empty(); });
      app.run_on_main_sync([&] { toplevels = visible_toplevels(); });
      app.exit(0);
    });
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/opener"))
                    .on_new_window([](const Url&, const NewWindowFeatures&) {
                      return NewWindowResponse::Allow;
                    })
                    .build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server.notes(), (std::vector<std::string>{"undefined,none"}));
  // The opener plus the allowed popup.
  EXPECT_EQ(toplevels, 2);
}

TEST_F(GuiTest, CloseRequestReachesPageAndListenerAndKeepsTheWindow) {
  server.page("/close", R"(<script>
    window.addEventListener("trellis://close-requested", () => report("close heard"));
    report("ready");
  </script>)");
  std::vector<std::string> events;
  // The window is looked up again during CloseRequested to show whether it still exists at that
  // point.
  on_window_event = [&](const Window& window, const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) return;
    const bool open = window.app().get_window(window.label()).has_value();
    events.push_back(window.label() + (open ? " close requested, still open" : " closed"));
  };
  on_report = [&](AppHandle& app, const std::string& text) {
    // wmctrl -c asks the window manager to close the window by title; a null status keeps the app
    // running afterwards.
    if (text == "ready") run_then_exit(app, "wmctrl -c 'Trellis close test'", std::nullopt);
    // The run ends only once the page has heard the close event, so the window must have survived
    // the request.
    if (text == "close heard") app.exit(0);
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/close"))
                    .title("Trellis close test")
                    .build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"main close requested, still open"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"ready", "close heard"}));
}

// Matches the GTK title against the label, so it works only for windows titled with their label,
// as "front" is. Runs synchronously on the main thread: call it from another thread. Returns an
// empty state when nothing matches.
GdkWindowState window_state(const Window& window) {
  GdkWindowState state{};
  window.app().run_on_main_sync([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(it->data));
      if (title && std::string(title) == window.label() && gdk) state = gdk_window_get_state(gdk);
    }
    g_list_free(all);
  });
  return state;
}

TEST_F(GuiTest, MinimizedWindowComesBackFocusedAndReportsItsEvents) {
  server.page("/front", "<script>report('ready');</script>");
  std::vector<std::string> events;
  on_window_event = [&](const Window& window, const WindowEvent& event) {
    using K = WindowEvent::Kind;
    // Only focus gains are counted; focus losses are ignored.
    if (event.kind == K::Focused && event.focused) events.push_back("focused");
    if (event.kind == K::Resized) events.push_back("resized");
    if (event.kind == K::Destroyed) {
      events.push_back("destroyed");
      // Closing the window at the end of the blocking task is what ends the run, with status 0.
      window.app().exit(0);
    }
  };
  std::vector<std::string> steps;
  on_report = [&](AppHandle& app, const std::string&) {
    // Runs on the blocking pool because it waits for state changes the main loop must process.
    // Without a "front" window nothing exits, and the watchdog ends the run.
    app.runtime().post_blocking([&, app] {
      auto window = app.get_window("front");
      if (!window) return;
      // Iconifies through GTK directly, bypassing the window API that is about to be tested.
      app.run_on_main_sync([] {
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) gtk_window_iconify(GTK_WINDOW(it->data));
        g_list_free(all);
      });
      if (wait_until([&] { return window_state(*window) & GDK_WINDOW_STATE_ICONIFIED; }))
        steps.push_back("iconified");
      // The && chain stops at the first failed request, so a later step is never sent after an
      // earlier one fails.
      const bool asked = window->unminimize() && window->show() && window->set_focus();
      if (asked && wait_until([&] {
            const auto state = window_state(*window);
            return !(state & GDK_WINDOW_STATE_ICONIFIED) && (state & GDK_WINDOW_STATE_FOCUSED);
          }))
        steps.push_back("restored and focused");
      (void)window->close();
    });
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "front", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "front", server.url("/front")).title("front").build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"iconified", "restored and focused"}));
  // Asserted first because back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "destroyed");
  EXPECT_NE(std::find(events.begin(), events.end(), "focused"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "resized"), events.end());
}

// The real run loop, in a child process of the test.
void run_real_app_that_exits_with_3() {
  // Uses App::run itself, with no watchdog, because it runs inside EXPECT_EXIT's child process.
  Builder builder;
  builder.backend(make_platform_backend());
  builder.setup([](AppHandle& app) -> std::expected<void, std::string> {
    if (auto w = WebviewWindowBuilder(app, "main", "about:blank").build(); !w)
      return std::unexpected(w.error());
    // Queued on the runtime, so the exit request comes once the loop is running.
    app.runtime().spawn([](AppHandle a) -> asio::awaitable<void> {
      a.exit(3);
      co_return;
    }(app));
    return {};
  });
  auto app = builder.build(test_context({}));
  // 50 keeps a build failure apart from the expected status 3.
  if (!app) std::_Exit(50);
  // Both events are printed to stderr, where EXPECT_EXIT matches them.
  app->run([](const AppHandle&, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested)
      std::fprintf(stderr, "exit requested %d\n", *event.exit_code);
    if (event.kind == RunEvent::Kind::Exit) std::fprintf(stderr, "final exit event ran\n");
  });
}

TEST(GuiExitTest, ExitRequestEndsTheProcessWithItsStatusAfterTheFinalEvent) {
  // The "threadsafe" style re-runs the test binary for just this statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern requires the exit request with status 3 to appear before the final exit event's
  // line.
  EXPECT_EXIT(run_real_app_that_exits_with_3(), ::testing::ExitedWithCode(3),
              "exit requested 3.*final exit event ran");
}

}  // namespace
}  // namespace trellis::test
