/*
 * Supplies the GUI fixture: PageServer runs an httplib server on a loopback port in its own
 * thread, serves each registered body wrapped after the page prelude, and records the "text"
 * parameter of each "/note" request. Both maps are shared between the listener thread and the test
 * thread, so every access takes the one mutex. GuiTest::run builds the application with the echo
 * plug-in and a handler that logs each command and answers "greet" and "report", then hands it to
 * run_app. run_then_exit runs a shell command off the main thread and exits afterwards.
 */
#include "trellis/gtk/tests/gui_fixture.h"

#include <cstdlib>

namespace trellis::test {

PageServer::PageServer() {
  // The pattern matches every path: "/note" requests only record their "text" parameter and get an
  // empty reply, while any other path must have been registered with page() or gets 404.
  server_.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    if (request.path == "/note") {
      notes_.push_back(request.get_param_value("text"));
      return;
    }
    auto it = pages_.find(request.path);
    if (it == pages_.end()) {
      response.status = 404;
      return;
    }
    // The prelude script comes first in the body, so each page's own scripts can already call
    // report and attempt.
    response.set_content("<!doctype html><html><body><script>" + std::string(kPagePrelude) +
                             "</script>" + it->second + "</body></html>",
                         "text/html");
  });
  // Stopping the server waits for every connection to end, and the web view
  // keeps its connections open, even ones it opened early and never used:
  // serve one request per connection, and give an idle one a second, not five.
  server_.set_keep_alive_max_count(1);
  server_.set_keep_alive_timeout(1);
  // The port is bound before the thread starts, so url() is usable as soon as the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

PageServer::~PageServer() {
  // stop makes listen_after_bind return; without it the join would wait forever.
  server_.stop();
  thread_.join();
}

std::string PageServer::url(const std::string& path, const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

void PageServer::page(const std::string& path, const std::string& body) {
  std::lock_guard lock(mutex_);
  pages_[path] = body;
}

std::vector<std::string> PageServer::notes() {
  std::lock_guard lock(mutex_);
  return notes_;
}

void GuiTest::SetUp() {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run through scripts/test";
}

int GuiTest::run(const std::function<void(AppHandle&)>& setup, std::chrono::seconds deadline) {
  Builder builder;
  builder.plugin(std::make_unique<EchoPlugin>())
      .invoke_handler([this](CommandCall call) {
        // Commands are logged before dispatch, so declined ones show up in `handled` too.
        handled.push_back(call.command());
        if (call.command() == "greet") {
          call.resolve("hello");
        } else if (call.command() == "report") {
          // A call without a string "text" argument is recorded as "?".
          const std::string text = call.string_arg("text").value_or("?");
          reports.push_back(text);
          // The page's promise is resolved before on_report runs, even when the hook exits the
          // app.
          call.resolve(nullptr);
          AppHandle app = call.app();
          if (on_report) on_report(app, text);
        } else {
          // Any command other than greet and report is declined by returning false.
          return false;
        }
        return true;
      })
      .setup([setup](AppHandle& app) -> std::expected<void, std::string> {
        setup(app);
        return {};
      });
  if (on_window_event) builder.on_window_event(on_window_event);
  // Only "plugin:app|name" is passed to the context; the local page reads it with "Demo" as the
  // result, while remote pages lacking it in their grant are refused.
  AppContext context = test_context({"plugin:app|name"});
  context.assets = assets;
  context.default_window_icon = icon;
  return run_app(builder, std::move(context), deadline);
}

void run_then_exit(AppHandle& app, std::string command, std::optional<int> status) {
  app.runtime().spawn(
      [](AppHandle app, std::string command, std::optional<int> status) -> asio::awaitable<void> {
        // A named job: g++ 12 destroys lambda temporaries of a co_await twice.
        auto job = [command] { return std::system(command.c_str()); };
        // system blocks, so it runs on the blocking pool and the main loop keeps serving windows.
        // A null status leaves the app running after the command.
        co_await app.runtime().spawn_blocking(std::move(job));
        if (status) app.exit(*status);
      }(app, std::move(command), status));
}

}  // namespace trellis::test
