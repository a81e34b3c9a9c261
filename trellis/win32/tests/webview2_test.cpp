// The WebView2 engine itself, the COM glue, against the stand-in runtime
// beside this program: what it registers and sets before the first page,
// the pages it serves, the page's calls and their answers, new windows,
// creation that fails or comes late, and every interface and event
// handler let go once the window is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "trellis/app.h"
#include "trellis/app_core.h"
#include "trellis/bridge.h"
#include "trellis/platform.h"
#include "trellis/tests/fixture.h"
#include "trellis/user_data_dir.h"
#include "trellis/win32/tests/bridge_app.h"
#include "trellis/win32/tests/pump.h"
#include "trellis/win32/tests/stand_in/stand_in.h"

namespace trellis::win32 {
namespace {

using nlohmann::json;

constexpr const char* kLocal = "trellis://localhost/index.html";
constexpr const char* kService = "http://127.0.0.1:4000/";

json stand_in(const json& command) { return json::parse(StandInControl(command.dump().c_str())); }

// The journal's steps of one kind, in order.
std::vector<json> steps(const std::string& event) {
  std::vector<json> found;
  for (const auto& step : stand_in({{"do", "journal"}}))
    if (step["event"] == event) found.push_back(step);
  return found;
}

using testing::pump_until;
using testing::settle;

// An application on the real engine whose window "main" may call
// plugin:echo|say from the application's own pages only.
class Webview2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in({{"do", "reset"}});
    app.emplace(build());
  }

  App build() {
    auto built = testing::build_bridge_app(make_platform_backend(), {}, held, events);
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
  }

  std::expected<Window, std::string> open(NewWindowHandler handler = {}) {
    WebviewWindowBuilder builder(app->handle(), "main", kService);
    builder.title("Trellis").inner_size(640, 400);
    if (handler) builder.on_new_window(std::move(handler));
    return builder.build();
  }

  // A request as the page's transport posts it.
  std::string request(int id, const std::string& command, json args) {
    return testing::page_request(*app, "c-1", id, command, std::move(args));
  }

  std::optional<App> app;
  std::vector<WindowEvent> events;
  std::optional<CommandCall> held;
};

TEST_F(Webview2Test, EverythingIsInPlaceBeforeTheFirstPage) {
  ASSERT_TRUE(open());
  const auto environment = steps("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0]["options"]["schemes"],
            json::parse(R"([{"name":"trellis","secure":true,"authority":true}])"));
  // No folder given: the application's own, in the user's data.
  const auto base = user_data_dir();
  ASSERT_TRUE(base);
  EXPECT_EQ(environment[0]["data_folder"], (*base / "org.example.demo").string());
  EXPECT_EQ(steps("filter").at(0)["uri"], "trellis://*");
  const auto navigated = steps("navigate");
  ASSERT_EQ(navigated.size(), 1u);
  EXPECT_EQ(navigated[0]["url"], kService);
  EXPECT_EQ(navigated[0]["scripts"], 1) << "the bridge's script comes before the page";
  EXPECT_NE(steps("script").at(0)["text"].get<std::string>().find("window.chrome.webview"),
            std::string::npos);
  json settings = json::object();
  for (const auto& step : steps("setting"))
    settings[step["name"].get<std::string>()] = step["value"];
  EXPECT_EQ(settings, json::parse(R"({"AreDevToolsEnabled":false,"IsZoomControlEnabled":false,
                                      "AreBrowserAcceleratorKeysEnabled":false})"));
}

TEST_F(Webview2Test, ServesTheApplicationsOwnPagesAtItsAddressOnly) {
  ASSERT_TRUE(open());
  struct Row {
    const char* uri;
    json answer;
  };
  const Row rows[] = {
      {"trellis://localhost/index.html",
       {{"raised", true},
        {"response",
         {{"status", 200},
          {"reason", "OK"},
          {"headers", "Content-Type: text/html"},
          {"body", "<p>hi</p>"}}}}},
      {"trellis://localhost/missing.js",
       {{"raised", true},
        {"response", {{"status", 404}, {"reason", "Not Found"}, {"headers", ""}, {"body", ""}}}}},
      {"http://127.0.0.1:4000/index.html", {{"raised", false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(stand_in({{"do", "resource"}, {"uri", row.uri}}), row.answer);
  }
}

TEST_F(Webview2Test, PageCallsReachTheGateWithTheirDocumentAndAnswerItAlone) {
  ASSERT_TRUE(open());
  struct Row {
    const char* source;
    int id;
    json reply;
  };
  const Row rows[] = {
      {kLocal, 7, {{"ok", true}, {"value", "hi"}}},
      {kService, 8, {{"ok", false}, {"value", "Command plugin:echo|say not allowed by ACL"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const std::size_t before = steps("post").size();
    stand_in({{"do", "message"},
              {"source", row.source},
              {"text", request(row.id, "plugin:echo|say", {{"text", "hi"}})}});
    ASSERT_TRUE(pump_until([&] { return steps("post").size() > before; }));
    const auto answer = json::parse(steps("post").back()["json"].get<std::string>());
    EXPECT_EQ(answer["channel"], "c-1");
    EXPECT_EQ(answer["id"], row.id);
    EXPECT_EQ(json::parse(answer["reply"].get<std::string>()), row.reply);
  }
  // An answer for a document that has gone goes nowhere.
  const std::size_t before = steps("post").size();
  stand_in({{"do", "message"}, {"source", kLocal}, {"text", request(9, "hold", json::object())}});
  ASSERT_TRUE(pump_until([&] { return held.has_value(); }));
  stand_in({{"do", "content-loading"}});
  held->resolve("late");
  settle();
  EXPECT_EQ(steps("post").size(), before);
}

TEST_F(Webview2Test, ANewWindowTheHandlerRefusesIsMarkedHandled) {
  ASSERT_TRUE(open([](const Url& url, const NewWindowFeatures&) {
    return url.scheme() == "https" ? NewWindowResponse::Allow : NewWindowResponse::Deny;
  }));
  for (const auto& [uri, handled] :
       {std::pair{"mailto:a@example.com", true}, std::pair{"https://example.com/", false}}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(stand_in({{"do", "new-window"}, {"uri", uri}}), json({{"handled", handled}}));
  }
}

TEST_F(Webview2Test, CreationFailuresFailTheBuildAndSayWhy) {
  struct Row {
    const char* name;
    json configure;
    const char* runtime_folder;
    std::string text;
  };
  const Row rows[] = {
      {"no runtime",
       {{"environment", "fail:0x80070002"}},
       nullptr,
       "no WebView2 runtime is installed: "},
      {"fixed runtime",
       {{"environment", "fail:0x80070005"}},
       "C:\\Runtimes\\120.0",
       "the WebView2 runtime in C:\\Runtimes\\120.0 cannot be started: "},
      {"browser process",
       {{"controller", "fail:0x80004004"}},
       nullptr,
       "WebView2 cannot be started: "},
      {"navigation refused",
       {{"navigate", "fail:0x80070057"}},
       nullptr,
       "cannot load http://127.0.0.1:4000/: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app.reset();
    stand_in({{"do", "reset"}});
    json configure = row.configure;
    configure["do"] = "configure";
    stand_in(configure);
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", row.runtime_folder);
    app.emplace(build());
    auto window = open();
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    ASSERT_FALSE(window);
    EXPECT_TRUE(window.error().starts_with(row.text)) << window.error();
    EXPECT_FALSE(app->handle().get_window("main"));
  }
  app.reset();
  EXPECT_EQ(stand_in({{"do", "live"}}), json::parse(R"({"objects":{},"tokens":0})"));
}

TEST_F(Webview2Test, AClosedWindowLetsGoOfEverything) {
  auto window = open();
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->close());
  ASSERT_TRUE(pump_until(
      [&] { return !events.empty() && events.back().kind == WindowEvent::Kind::Destroyed; }));
  pump_until([&] { return stand_in({{"do", "live"}})["objects"].size() <= 1; });
  // The environment stays for the next window of its folder.
  EXPECT_EQ(stand_in({{"do", "live"}}), json::parse(R"({"objects":{"environment":1},"tokens":0})"));
  EXPECT_EQ(steps("close").size(), 1u);
  app.reset();
  EXPECT_EQ(stand_in({{"do", "live"}}), json::parse(R"({"objects":{},"tokens":0})"));
}

// The application, for the timers below, which take no state of their own.
App* ending_app = nullptr;

// A view whose creation never completes does not hold the application: the
// request to end ends the wait. When it comes all the same, nobody waits for
// it any more and it is closed.
TEST_F(Webview2Test, AViewThatArrivesAfterTheWaitEndedIsClosed) {
  struct Row {
    const char* name;
    TIMERPROC end;
  };
  const Row rows[] = {
      {"the application's exit requested",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ending_app->handle().exit(0);
       }},
      {"the loop's own end (WM_QUIT)",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ::PostQuitMessage(0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app.reset();
    stand_in({{"do", "reset"}});
    stand_in({{"do", "configure"}, {"controller", "hold"}});
    app.emplace(build());
    ending_app = &*app;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, row.end);
    auto window = open();
    ::KillTimer(nullptr, timer);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "the application's run loop is ending");
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(stand_in({{"do", "complete"}}), json({{"completed", 1}}));
    EXPECT_EQ(steps("close").size(), 1u);
  }
  ending_app = nullptr;
  app.reset();
  EXPECT_EQ(stand_in({{"do", "live"}}), json::parse(R"({"objects":{},"tokens":0})"));
}

TEST_F(Webview2Test, AFailedRuntimeProcessBringsThePageBack) {
  struct Row {
    const char* kind;
    std::size_t reloads, environments, views;  // journal steps once it is over
    const char* detail;                        // of the one WebviewRecovered event; none: ""
  };
  const Row rows[] = {
      {"renderer", 1, 1, 1, "the page's renderer process ended; the page was reloaded"},
      {"unresponsive", 1, 1, 1,
       "the page's renderer process stopped answering; the page was reloaded"},
      {"browser", 0, 2, 2, "the browser process ended; a new web view was created"},
      {"gpu", 0, 1, 1, ""},  // the runtime brings that one back itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    app.reset();
    stand_in({{"do", "reset"}});
    events.clear();
    app.emplace(build());
    ASSERT_TRUE(open());
    stand_in({{"do", "process-failed"}, {"kind", row.kind}});
    auto recovered = [&] {
      return std::count_if(events.begin(), events.end(), [](const WindowEvent& event) {
        return event.kind == WindowEvent::Kind::WebviewRecovered;
      });
    };
    if (*row.detail) {
      ASSERT_TRUE(pump_until([&] { return recovered() > 0; }));
    }
    settle();
    ASSERT_EQ(recovered(), *row.detail ? 1 : 0);
    for (const auto& event : events) {
      if (event.kind == WindowEvent::Kind::WebviewRecovered) {
        EXPECT_EQ(event.detail, row.detail);
      }
    }
    EXPECT_EQ(steps("reload").size(), row.reloads);
    EXPECT_EQ(steps("environment").size(), row.environments);
    EXPECT_EQ(steps("controller").size(), row.views);
    // The page is shown again, where it was, and the bridge answers it.
    EXPECT_EQ(steps("navigate").back()["url"], kService);
    EXPECT_EQ(steps("navigate").back()["scripts"], 1);
    const std::size_t before = steps("post").size();
    stand_in({{"do", "message"},
              {"source", kLocal},
              {"text", request(3, "plugin:echo|say", {{"text", "again"}})}});
    ASSERT_TRUE(pump_until([&] { return steps("post").size() > before; }));
  }
  app.reset();
  EXPECT_EQ(stand_in({{"do", "live"}}), json::parse(R"({"objects":{},"tokens":0})"));
}

}  // namespace
}  // namespace trellis::win32
