// A window whose web process ends gets its page back, under X.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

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
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      found.push_back(std::stoi(line));
  }
  return found;
}

struct Ending {
  const char* name;
  // Ends the web process behind `view`; false when it could not.
  bool (*end)(WebKitWebView* view);
  const char* detail;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"ByTheApplication",
     [](WebKitWebView* view) {
       webkit_web_view_terminate_web_process(view);
       return true;
     },
     "the web process ended (was ended by the application); the page was reloaded"},
    // One window, so one web process: killing it is a crash to WebKit.
    {"Killed",
     [](WebKitWebView*) {
       const auto found = web_processes();
       if (found.size() != 1) {
         ADD_FAILURE() << "expected one web process, found " << found.size();
         return false;
       }
       return kill(found.front(), SIGKILL) == 0;
     },
     "the web process ended (crashed); the page was reloaded"},
};

class WebProcessEndTest : public GuiTest, public ::testing::WithParamInterface<Ending> {};

// The page's first call proves the bridge; after the end the same page loads
// again and its call is answered again, and the listener hears of it once.
TEST_P(WebProcessEndTest, PageIsReloadedAndTheRecoveryReportedOnce) {
  server.page("/page", R"(<script>(async () => {
    await report("loaded " + await attempt("greet"));
  })();</script>)");
  std::vector<std::string> recovered;
  on_window_event = [&](const Window& window, const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::WebviewRecovered)
      recovered.push_back(window.label() + ": " + event.detail);
  };
  on_report = [&](AppHandle& app, const std::string&) {
    if (reports.size() > 1) {
      app.exit(0);
      return;
    }
    // Not inside the page's own call: its answer goes out first.
    app.run_on_main([app] {
      WebKitWebView* view = webview_titled(kTitle);
      if (!view || !GetParam().end(view)) app.exit(1);
    });
  };
  const int status = run([&](AppHandle& app) {
    app.add_remote_grant(server.url(""), "main", {"greet", "report"});
    ASSERT_TRUE(WebviewWindowBuilder(app, "main", server.url("/page")).title(kTitle).build());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"loaded ok:\"hello\"", "loaded ok:\"hello\""}));
  EXPECT_EQ(recovered, (std::vector<std::string>{std::string("main: ") + GetParam().detail}));
}

INSTANTIATE_TEST_SUITE_P(Endings, WebProcessEndTest, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trellis::test
