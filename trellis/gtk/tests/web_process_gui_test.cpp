// A window whose web process ends gets its page back, a few times in a row at
// most; a page that stops answering is reported, not reloaded. Under X.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "trellis/gtk/tests/gui_fixture.h"

namespace trellis::test {
namespace {

constexpr const char* kTitle = "Trellis web process test";

WebKitWebView* webview_titled(const std::string& title) {
  WebKitWebView* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (t && title == t && child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(all);
  return found;
}

// WebKit's web processes that this test program started; the kernel keeps
// only the first 15 bytes of a program's name.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    // "pid (name) state ppid ...": the name may hold spaces, parentheses and
    // line breaks, so the fields are those after the last ')' of the record.
    std::ifstream stat(entry.path() / "stat");
    // A process that ended meanwhile fails the read: the copy stops there.
    std::ostringstream read;
    if (!stat || !(read << stat.rdbuf())) continue;
    const std::string record = read.str();
    const auto open = record.find('(');
    const auto close = record.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(record.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && record.substr(open + 1, close - open - 1) == "WebKitWebProces")
      found.push_back(std::stoi(record));
  }
  return found;
}

bool kill_the_web_process(WebKitWebView*) {
  // One window, so one web process: killing it is a crash to WebKit.
  const auto found = web_processes();
  if (found.size() != 1) {
    ADD_FAILURE() << "expected one web process, found " << found.size();
    return false;
  }
  return kill(found.front(), SIGKILL) == 0;
}

bool terminate_through_webkit(WebKitWebView* view) {
  webkit_web_view_terminate_web_process(view);
  return true;
}

const std::string kReloaded = "recovered: the web process ended (crashed); the page was reloaded";

struct Ending {
  const char* name;
  // Ends the web process behind `view`; false when it could not.
  bool (*end)(WebKitWebView* view);
  int ends;   // each once the page has loaded again, as long as it does
  int loads;  // of the page, the first one included
  std::vector<std::string> events;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"ByTheApplication", terminate_through_webkit, 1, 1, {}},
    {"Killed", kill_the_web_process, 1, 2, {kReloaded}},
    {"KilledInARow",
     kill_the_web_process,
     4,
     4,
     {kReloaded, kReloaded, kReloaded,
      "lost: the web process ended (crashed), the 4th time within 60 s; the page is not brought "
      "back any more"}},
};

// Longer than the longest pause before a reload: a reload that should not
// come would have come by then.
constexpr auto kSettle = std::chrono::seconds(4);

class WebProcessEndTest : public GuiTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // Earlier tests may have left windows that no application owns (a popup
  // is not tied to its opener), and their web processes with them: the
  // counts here are of this test's alone.
  void SetUp() override {
    GuiTest::SetUp();
    GList* left = gtk_window_list_toplevels();
    for (GList* it = left; it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
    g_list_free(left);
    ASSERT_TRUE(wait_until([] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return web_processes().empty();
    })) << "web processes of earlier tests are still running";
  }
  // From the last end: waits a while, and until the page has loaded as often
  // as it should, then closes the window, which ends the run. Main thread.
  void close_once_settled(AppHandle app) {
    app_ = app;
    settled_at_ = std::chrono::steady_clock::now() + kSettle;
    settle_source_ = g_timeout_add(100, settle_cb, this);
  }
  void TearDown() override {
    if (settle_source_ != 0) g_source_remove(settle_source_);
    GuiTest::TearDown();
  }
  size_t processes_at_close = 0;

 private:
  static gboolean settle_cb(gpointer data) {
    auto* self = static_cast<WebProcessEndTest*>(data);
    if (std::chrono::steady_clock::now() < self->settled_at_ ||
        self->reports.size() < static_cast<size_t>(GetParam().loads))
      return G_SOURCE_CONTINUE;
    self->settle_source_ = 0;
    self->processes_at_close = web_processes().size();
    if (auto window = self->app_->get_window("main")) (void)window->close();
    return G_SOURCE_REMOVE;
  }
  std::optional<AppHandle> app_;
  std::chrono::steady_clock::time_point settled_at_;
  guint settle_source_ = 0;
};

// The page's first call proves the bridge; after each end the same page
// loads again and its call is answered again, until the window gives up.
TEST_P(WebProcessEndTest, PageIsReloadedAFewTimesAndEachEndReportedOnce) {
  server.page("/page", R"(<script>(async () => {
    await report("loaded " + await attempt("greet"));
  })();</script>)");
  std::vector<std::string> events;
  on_window_event = [&](const Window& window, const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::WebviewRecovered)
      events.push_back("recovered: " + event.detail);
    if (event.kind == WindowEvent::Kind::WebviewLost) events.push_back("lost: " + event.detail);
    if (event.kind == WindowEvent::Kind::Destroyed) window.app().exit(0);
  };
  on_report = [&](AppHandle& app, const std::string&) {
    const int done = static_cast<int>(reports.size());
    if (done > GetParam().ends) return;
    // Not inside the page's own call: its answer goes out first.
    app.run_on_main([this, app, done] {
      WebKitWebView* view = webview_titled(kTitle);
      if (!view || !GetParam().end(view)) app.exit(1);
      if (done == GetParam().ends) close_once_settled(app);
    });
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"greet", "report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/page")).title(kTitle).build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reports, std::vector<std::string>(GetParam().loads, "loaded ok:\"hello\""));
  EXPECT_EQ(events, GetParam().events);
  // A page not brought back has no web process.
  EXPECT_EQ(processes_at_close, GetParam().loads > GetParam().ends ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, WebProcessEndTest, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// A key press the view must answer: WebKit notices a page that does not.
void press_key(WebKitWebView* view) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
  if (!target) return;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.keyval = GDK_KEY_a;
  event->key.time = GDK_CURRENT_TIME;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

using WebProcessAnswerTest = GuiTest;

// The page keeps its process busy until the test lets it go: the window says
// once that it stopped answering and once that it answers again, and the
// page is not reloaded (it finishes what it was doing).
TEST_F(WebProcessAnswerTest, BusyPageIsReportedNotReloaded) {
  server.page("/state", "busy");
  server.page("/page", R"(<script>(async () => {
    await report("started");
    for (;;) {
      const until = Date.now() + 200;
      while (Date.now() < until) {}
      const state = new XMLHttpRequest();
      state.open("GET", "/state", false);
      state.send();
      if (state.responseText.includes("free")) break;
    }
    await report("finished");
    setTimeout(() => report("kept"), 500);
  })();</script>)");
  // Keys go to the view until WebKit has noticed; the first may come before
  // the page is busy.
  struct Keys {
    guint source = 0;
    bool noticed = false;
  } keys;
  std::vector<std::string> events;
  // The run ends once the page kept its state past the answer (it may say so
  // before WebKit hears it answer), or once it loaded again.
  const auto end_when_done = [&](const AppHandle& app) {
    const bool kept = !reports.empty() && reports.back() == "kept" && events.size() == 2;
    if (kept || std::count(reports.begin(), reports.end(), "started") > 1) app.exit(0);
  };
  on_window_event = [&](const Window& window, const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::WebviewUnresponsive) {
      events.push_back("stopped answering: " + event.detail);
      keys.noticed = true;
      server.page("/state", "free");
    }
    if (event.kind == WindowEvent::Kind::WebviewResponsive) {
      events.push_back("answers again: " + event.detail);
      end_when_done(window.app());
    }
    if (event.kind == WindowEvent::Kind::WebviewRecovered) events.push_back("recovered");
  };
  on_report = [&](AppHandle& app, const std::string&) {
    end_when_done(app);
    if (reports.size() > 1) return;
    keys.source = g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          auto* keys = static_cast<Keys*>(data);
          if (keys->noticed) {
            keys->source = 0;
            return G_SOURCE_REMOVE;
          }
          if (WebKitWebView* view = webview_titled(kTitle)) press_key(view);
          return G_SOURCE_CONTINUE;
        },
        &keys);
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/page")).title(kTitle).build());
  });
  if (keys.source != 0) g_source_remove(keys.source);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"started", "finished", "kept"}));
  EXPECT_EQ(events,
            (std::vector<std::string>{"stopped answering: the web process did not answer in time",
                                      "answers again: the web process answered"}));
}

}  // namespace
}  // namespace trellis::test
