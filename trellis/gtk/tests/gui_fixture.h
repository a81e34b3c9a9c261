// Real windows under X: a loopback HTTP server serving test pages and an
// application on the GTK backend whose pages report back through the bridge,
// run under the harness's watchdog.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "trellis/gtk/tests/gui_harness.h"

namespace trellis::test {

// Helpers every test page starts with.
inline constexpr const char* kPagePrelude = R"js(
function report(text) { return window.__TRELLIS__.invoke("report", { text: String(text) }); }
async function attempt(cmd, args) {
  try { return "ok:" + JSON.stringify(await window.__TRELLIS__.invoke(cmd, args)); }
  catch (e) { return "err:" + e; }
}
)js";

class PageServer {
 public:
  PageServer();
  ~PageServer();
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
  // Serves `body` (after the prelude) as an HTML page at `path`.
  void page(const std::string& path, const std::string& body);
  // Query strings of requests for "/note", in arrival order.
  std::vector<std::string> notes();

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> notes_;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Builds the application (extra plug-ins, listener), runs it with the
  // watchdog and answers the exit status. `setup` runs in the set-up hook.
  int run(const std::function<void(AppHandle&)>& setup,
          std::chrono::seconds deadline = std::chrono::seconds(40));
  // Called on the main thread for every report a page makes.
  std::function<void(AppHandle&, const std::string&)> on_report;
  WindowEventHook on_window_event;
  std::shared_ptr<MapAssets> assets = std::make_shared<MapAssets>();
  std::optional<Image> icon;  // the context's default window icon

  PageServer server, second_server;
  std::vector<std::string> reports;
  std::vector<std::string> handled;  // every command the handler saw
};

// Runs `command` on the blocking pool, then exits the app with `status`, if any.
void run_then_exit(AppHandle& app, std::string command, std::optional<int> status);

}  // namespace trellis::test
