// The WebView2 engine itself, the COM glue, against the stand-in runtime
// beside this program: what it registers and sets before the first page,
// the pages it serves, the page's calls and their answers, new windows,
// creation that fails or comes late, and every interface and event
// handler let go once the window is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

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

const json kNothingLive = json::parse(R"({"objects":{},"tokens":0})");

// An application on the real engine whose window "main" may call
// plugin:echo|say from the application's own pages only. Each test, and
// each row of a table, starts the stand-in afresh and ends with everything
// it was given let go of.
class Webview2Test : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }

  // A new application, on a stand-in that answers as `configure` says.
  void start(json configure = json::object()) {
    stand_in({{"do", "reset"}});
    if (!configure.empty()) {
      configure["do"] = "configure";
      stand_in(configure);
    }
    events.clear();
    held.reset();
    app.emplace(build());
  }

  // Ends the application: every object and handler it had is let go of,
  // and no handler of its engine ran a loop that waited for the runtime.
  void finish() {
    held.reset();  // a call the test kept holds on to its window
    app.reset();
    pump_until([] { return stand_in({{"do", "live"}}) == kNothingLive; });
    EXPECT_EQ(stand_in({{"do", "live"}}), kNothingLive);
    EXPECT_EQ(steps("held").size(), 0u) << "a handler waited inside itself for the runtime";
  }

  void restart(json configure = json::object()) {
    finish();
    start(std::move(configure));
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

  std::size_t count(WindowEvent::Kind kind) const {
    return std::count_if(events.begin(), events.end(),
                         [kind](const WindowEvent& event) { return event.kind == kind; });
  }

  // The page calls plugin:echo|say; its answer is posted to the view made last.
  void bridge_answers(int id) {
    const std::size_t before = steps("post").size();
    stand_in({{"do", "message"},
              {"source", kLocal},
              {"text", request(id, "plugin:echo|say", {{"text", "again"}})}});
    ASSERT_TRUE(pump_until([&] { return steps("post").size() > before; }));
    const json posted = steps("post").back();
    EXPECT_EQ(posted["view"], steps("controller").back()["view"]);
    EXPECT_FALSE(posted.contains("refused")) << posted;
    EXPECT_EQ(json::parse(posted["json"].get<std::string>())["id"], id);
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
    // The handler may build a window, which waits for the runtime: it is
    // asked from the run loop, after the event, and answers through the
    // request's deferral.
    EXPECT_EQ(stand_in({{"do", "new-window"}, {"uri", uri}}), json({{"deferred", true}}));
    auto answered = [&] {
      for (const json& step : steps("new window answered"))
        if (step["uri"] == uri) return true;
      return false;
    };
    ASSERT_TRUE(pump_until(answered));
    EXPECT_EQ(steps("new window answered").back()["handled"], handled);
  }
}

// A handler may build a window, which waits for the runtime's completions:
// asked inside the runtime's event it would wait for ever, as the runtime
// delivers nothing until the event returns.
TEST_F(Webview2Test, ANewWindowHandlerMayBuildAWindow) {
  std::optional<std::expected<Window, std::string>> built;
  const AppHandle handle = app->handle();
  ASSERT_TRUE(open([&](const Url&, const NewWindowFeatures&) {
    built = WebviewWindowBuilder(handle, "second", kService).title("Second").build();
    return NewWindowResponse::Deny;
  }));
  EXPECT_EQ(stand_in({{"do", "new-window"}, {"uri", "https://example.com/"}}),
            json({{"deferred", true}}));
  ASSERT_TRUE(pump_until([&] { return !steps("new window answered").empty(); }));
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->has_value()) << built->error();
  EXPECT_EQ(steps("new window answered").back()["handled"], true);
  EXPECT_EQ(steps("controller").size(), 2u);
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
      {"no runtime, found in the creation's completion",
       {{"environment", "fail-later:0x80070002"}},
       nullptr,
       "no WebView2 runtime is installed: "},
      {"navigation refused",
       {{"navigate", "fail:0x80070057"}},
       nullptr,
       "cannot load http://127.0.0.1:4000/: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", row.runtime_folder);
    restart(row.configure);
    auto window = open();
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    ASSERT_FALSE(window);
    EXPECT_TRUE(window.error().starts_with(row.text)) << window.error();
    EXPECT_FALSE(app->handle().get_window("main"));
  }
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
}

// The application, for the timers below, which take no state of their own.
App* ending_app = nullptr;

// The run loop's own window of this thread.
HWND loop_window() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (std::wstring_view(name) != L"TrellisRunLoopWindow") return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A creation that never completes does not hold the application: the
// request to end ends the wait. When it comes all the same, nobody waits for
// it any more and what it made is let go of (a view is closed).
TEST_F(Webview2Test, AViewThatArrivesAfterTheWaitEndedIsClosed) {
  struct Row {
    const char* name;
    const char* held;  // the creation the stand-in holds
    TIMERPROC end;
    std::size_t closed;
  };
  const Row rows[] = {
      {"the application's exit requested", "controller",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ending_app->handle().exit(0);
       },
       1},
      {"the loop's own end (WM_QUIT)", "controller",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ::PostQuitMessage(0);
       },
       1},
      {"the end of the session", "controller",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ::SendMessageW(loop_window(), WM_QUERYENDSESSION, 0, 0);
       },
       1},
      {"the exit requested while the environment is made", "environment",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         ::KillTimer(nullptr, id);
         ending_app->handle().exit(0);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart({{row.held, "hold"}});
    ending_app = &*app;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, row.end);
    // Lets the creation come after a while, only so that a wait that does
    // not end fails the case instead of hanging it.
    const UINT_PTR fallback = ::SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR id, DWORD) {
      ::KillTimer(nullptr, id);
      stand_in({{"do", "complete"}});
    });
    auto window = open();
    ::KillTimer(nullptr, timer);
    ::KillTimer(nullptr, fallback);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "the application's run loop is ending");
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(stand_in({{"do", "complete"}}), json({{"completed", 1}}));
    settle();
    EXPECT_EQ(steps("close").size(), row.closed);
    EXPECT_EQ(steps("controller").size(), row.closed);
  }
  ending_app = nullptr;
}

// The runtime raises the event from its queue, never inside the call that
// caused it, and holds everything while the handler runs: a window that
// made its new view inside the handler would wait there for ever.
TEST_F(Webview2Test, AFailedRuntimeProcessBringsThePageBack) {
  struct Row {
    const char* kind;
    std::size_t reloads, environments, views;  // journal steps once it is over
    const char* detail;                        // of the one WebviewRecovered event; none: ""
  };
  const Row rows[] = {
      {"renderer", 1, 1, 1, "the page's renderer process ended; the page was reloaded"},
      {"browser", 0, 2, 2, "the browser process ended; a new web view was created"},
      {"gpu", 0, 1, 1, ""},  // the runtime brings that one back itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    restart();
    ASSERT_TRUE(open());
    stand_in({{"do", "process-failed"}, {"kind", row.kind}});
    if (*row.detail) {
      ASSERT_TRUE(pump_until([&] { return count(WindowEvent::Kind::WebviewRecovered) > 0; }));
    }
    settle();
    ASSERT_EQ(count(WindowEvent::Kind::WebviewRecovered), *row.detail ? 1u : 0u);
    for (const auto& event : events) {
      if (event.kind == WindowEvent::Kind::WebviewRecovered) {
        EXPECT_EQ(event.detail, row.detail);
      }
    }
    EXPECT_EQ(steps("reload").size(), row.reloads);
    EXPECT_EQ(steps("environment").size(), row.environments);
    EXPECT_EQ(steps("controller").size(), row.views);
    // The page is shown again, where it was, and the bridge answers it on
    // the live view (the dead one refuses every call).
    EXPECT_EQ(steps("navigate").back()["url"], kService);
    EXPECT_EQ(steps("navigate").back()["scripts"], 1);
    EXPECT_EQ(steps("navigate").back()["view"], steps("controller").back()["view"]);
    bridge_answers(3);
  }
}

// The window goes back to the address it showed last, not to the one it
// was opened at.
TEST_F(Webview2Test, ANewViewAfterTheBrowserProcessShowsTheAddressOfTheLastDocument) {
  constexpr const char* kLater = "http://127.0.0.1:4000/reports/7";
  ASSERT_TRUE(open());
  stand_in({{"do", "content-loading"}, {"source", kLater}});
  stand_in({{"do", "process-failed"}, {"kind", "browser"}});
  ASSERT_TRUE(pump_until([&] { return count(WindowEvent::Kind::WebviewRecovered) > 0; }));
  const auto navigated = steps("navigate");
  ASSERT_EQ(navigated.size(), 2u);
  EXPECT_EQ(navigated[1]["url"], kLater);
  EXPECT_EQ(navigated[1]["view"], steps("controller").back()["view"]);
  EXPECT_FALSE(navigated[1].contains("refused"));
}

// A busy page keeps its state: no reload, one report each way.
TEST_F(Webview2Test, ABusyPageIsNotReloadedAndIsReportedOnceEachWay) {
  ASSERT_TRUE(open());
  for (int i = 0; i < 3; ++i) stand_in({{"do", "process-failed"}, {"kind", "unresponsive"}});
  ASSERT_TRUE(pump_until([&] { return count(WindowEvent::Kind::WebviewUnresponsive) > 0; }));
  settle();
  EXPECT_EQ(count(WindowEvent::Kind::WebviewUnresponsive), 1u);
  EXPECT_EQ(count(WindowEvent::Kind::WebviewResponsive), 0u) << "the page has not answered yet";
  stand_in({{"do", "responsive"}});
  ASSERT_TRUE(pump_until([&] { return count(WindowEvent::Kind::WebviewResponsive) > 0; }));
  settle();
  EXPECT_EQ(count(WindowEvent::Kind::WebviewResponsive), 1u);
  EXPECT_EQ(steps("reload").size(), 0u);
  EXPECT_EQ(count(WindowEvent::Kind::WebviewRecovered), 0u);
}

TEST_F(Webview2Test, AReloadTheRuntimeRefusedIsNoRecovery) {
  restart({{"reload", "fail:0x80004005"}});
  ASSERT_TRUE(open());
  stand_in({{"do", "process-failed"}, {"kind", "renderer"}});
  ASSERT_TRUE(pump_until([&] { return !steps("reload").empty(); }));
  settle();
  EXPECT_EQ(steps("reload").front()["refused"], "0x80004005");
  EXPECT_EQ(count(WindowEvent::Kind::WebviewRecovered), 0u);
}

// An answer too large for the runtime becomes a short error for the same
// call, so the page's promise settles.
TEST_F(Webview2Test, APageCallWhoseAnswerCannotBePostedIsStillSettled) {
  restart({{"post-limit", "400"}});
  ASSERT_TRUE(open());
  stand_in({{"do", "message"},
            {"source", kLocal},
            {"text", request(5, "plugin:echo|say", {{"text", std::string(1000, 'x')}})}});
  ASSERT_TRUE(pump_until([&] { return steps("post").size() >= 2; }));
  const auto posts = steps("post");
  EXPECT_EQ(posts[0]["refused"], "0x80070057");
  ASSERT_FALSE(posts[1].contains("refused")) << posts[1];
  const json answer = json::parse(posts[1]["json"].get<std::string>());
  EXPECT_EQ(answer["channel"], "c-1");
  EXPECT_EQ(answer["id"], 5);
  const json reply = json::parse(answer["reply"].get<std::string>());
  EXPECT_EQ(reply["ok"], false);
  EXPECT_TRUE(
      reply["value"].get<std::string>().starts_with("the answer cannot be handed to the page: "))
      << reply;
}

}  // namespace
}  // namespace trellis::win32
