// The Win32 backend with a fake web view engine: its run loop, real windows
// and their events, the bridge over chrome.webview messages, new windows and
// the application's own pages. No WebView2 runtime is needed, except by the
// last cases, which show what the real engine answers without one.
#include <gtest/gtest.h>
#include <objbase.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "os/error_text.h"
#include "trellis/app.h"
#include "trellis/app_core.h"
#include "trellis/bridge.h"
#include "trellis/platform.h"
#include "trellis/tests/fixture.h"
#include "trellis/user_data_dir.h"
#include "trellis/win32/backend.h"
#include "trellis/win32/page_channel.h"
#include "trellis/win32/tests/bridge_app.h"
#include "trellis/win32/tests/child.h"
#include "trellis/win32/tests/pump.h"
#include "trellis/win32/webview_window.h"

namespace trellis::win32 {
namespace {

// The address of the application's own pages. The fake view reports it as its source unless a case
// changes that, and the gate lets these pages call plugin:echo|say.
constexpr const char* kLocal = "trellis://localhost/index.html";
// The address each window is sent to on open. The gate treats it as an outside origin, so a call
// that comes from it is refused (see the rows in
// BridgeAnswersTheRequestByIdAndTheGateSeesTheSource).
constexpr const char* kService = "http://127.0.0.1:4000/";

using testing::pump_until;
using testing::settle;

// The run loops' hidden windows of this process, which carry posted work
// and hear the system's requests to end.
std::vector<HWND> loop_windows() {
  // Collects every match, not just the first. The callback always returns false, so
  // find_own_window never stops at a window and walks all of this process's windows.
  std::vector<HWND> found;
  testing::find_own_window([&](HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    // The class name is compared exactly. A name longer than the 63 characters the buffer holds
    // would be cut short and never match.
    if (std::wstring_view(name) == L"TrellisRunLoopWindow") found.push_back(window);
    return false;
  });
  return found;
}

// A view that records each request and succeeds, unless a case has planted an error or a size
// limit in one of its fields beforehand.
struct FakeView final : WebView {
  RECT bounds{};
  bool visible = true;
  // shown is what source() reports. It starts at the application's own page, and a case changes it
  // to pretend the page moved on (as ViewComesBackAfterAProcessBehindItFailed does before a
  // browser end).
  std::string navigated, shown = kLocal;
  std::optional<std::string> refusal;       // what navigate answers
  std::optional<std::string> reload_error;  // what reload answers
  std::size_t post_limit = SIZE_MAX;        // longer messages are refused
  std::vector<std::string> posted, scripts;
  // Indexed in the order the scripts arrived. A case completes probe n later by calling
  // script_done.at(n) with whether the script ran.
  std::vector<std::function<void(bool)>> script_done;  // of the scripts that asked
  int reloads = 0;
  void set_bounds(const RECT& b) override { bounds = b; }
  void set_visible(bool v) override { visible = v; }
  void focus() override {}
  void parent_moved() override {}
  // On refusal, navigated keeps its old value, so a case can tell that a refused address never
  // counted as visited.
  std::expected<void, std::string> navigate(const std::string& url) override {
    if (refusal) return std::unexpected(*refusal);
    navigated = url;
    return {};
  }
  std::expected<void, std::string> reload() override {
    if (reload_error) return std::unexpected(*reload_error);
    ++reloads;
    return {};
  }
  std::expected<void, std::string> post_json(const std::string& json) override {
    // The limit is compared with the whole JSON envelope in bytes, channel and id included. With a
    // 1000-character text and a limit of 500, the full answer is refused but the short error that
    // replaces it still fits; with a limit of 10, nothing fits.
    if (json.size() > post_limit) return std::unexpected("the message is too large");
    posted.push_back(json);
    return {};
  }
  std::expected<void, std::string> execute_script(const std::string& script,
                                                  std::function<void(bool)> done) override {
    scripts.push_back(script);
    // Only scripts that asked to hear back are kept here, so script_done.size() counts the probes
    // and not every script, such as the close-requested notice.
    if (done) script_done.push_back(std::move(done));
    return {};
  }
  std::string source() const override { return shown; }
};

// What the fake engine was asked and made; outlives the backend's engine.
struct EngineLog {
  // failure and refusal are read at each create() call, so setting either one affects only the
  // views made after it. A case resets it to let the next build succeed.
  std::optional<std::string> failure;  // the next views fail with it
  std::optional<std::string> refusal;  // the next views refuse to navigate with it
  // One entry per call, in call order, holding std::nullopt when no folder was given. created also
  // grows for creations that fail.
  std::vector<std::optional<std::filesystem::path>> prepared, created;
  std::string init_script;
  // events is set only when a view is actually returned. While a new view is being made it still
  // belongs to the previous view, so firing it there simulates the old, dead view reporting
  // something.
  WebViewEvents events;  // of the last view made
  WebViewEvents making;  // of the view being made
  FakeView* view = nullptr;
  // Runs inside create() with the engine's pump. A case can post work, pump, ask the application
  // to end, or fire events in the middle of making a view.
  std::function<void(const MessagePump&)> while_creating;
};

class FakeEngine final : public WebViewEngine {
 public:
  FakeEngine(std::shared_ptr<EngineLog> log, MessagePump pump)
      : log_(std::move(log)), pump_(std::move(pump)) {}
  void prepare(const std::optional<std::filesystem::path>& folder) override {
    log_->prepared.push_back(folder);
  }
  // The order matters. The folder and the new events are recorded first, then the hook runs, and
  // only then is log->failure checked. A hook can therefore set failure and make this very
  // creation fail (ARequestToEndEndsTheWaitForAViewAndTheLoop relies on this).
  std::expected<std::unique_ptr<WebView>, std::string> create(
      HWND, const std::optional<std::filesystem::path>& folder, const std::string& init_script,
      WebViewEvents events) override {
    log_->created.push_back(folder);
    log_->making = events;
    if (log_->while_creating) log_->while_creating(pump_);
    if (log_->failure) return std::unexpected(*log_->failure);
    auto view = std::make_unique<FakeView>();
    // Copied when the view is made, so a later change to log->refusal does not reach a view that
    // already exists.
    view->refusal = log_->refusal;
    log_->view = view.get();
    log_->init_script = init_script;
    log_->events = std::move(events);
    return view;
  }

 private:
  std::shared_ptr<EngineLog> log_;
  MessagePump pump_;
};

// The factory shares the log with the case through the shared_ptr. The case can read it after the
// backend and its engine are gone.
EngineFactory fake_engine(std::shared_ptr<EngineLog> log) {
  return [log](MessagePump pump) { return std::make_unique<FakeEngine>(log, std::move(pump)); };
}

// An application on the Win32 backend whose window "main" may call
// plugin:echo|say from the application's own pages only.
class WebviewTest : public ::testing::Test {
 protected:
  // build_bridge_app is given a "hold" command. Its call lands in `held` unanswered until the case
  // resolves it. Every window event lands in `events`.
  void SetUp() override {
    auto built =
        testing::build_bridge_app(make_win32_backend(fake_engine(log)), {"hold"}, held, events);
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(*built));
  }

  // The title is UTF-8 and must arrive in the window as the wide string checked in
  // WindowGetsItsViewScriptAndAddress. The minimum size of 480 x 320 is what
  // WindowKeepsItsMinimumInnerSize checks.
  std::expected<Window, std::string> open(const std::string& label, NewWindowHandler handler = {}) {
    WebviewWindowBuilder builder(app->handle(), label, kService);
    builder.title("Trellis \xE2\x80\xA6").inner_size(640, 400).min_inner_size(480, 320).center();
    if (handler) builder.on_new_window(std::move(handler));
    return builder.build();
  }

  HWND hwnd_of(const Window& window) {
    // Assumes the native part is a WebviewWindow, which holds only for windows this Win32 backend
    // made.
    return static_cast<WebviewWindow*>(window.core()->native.get())->hwnd();
  }

  // A request as the page's transport sends it.
  std::string request(const std::string& channel, int id, const std::string& command,
                      nlohmann::json args) {
    // Wraps a command and its arguments on a channel under an id, the way the page's transport
    // would send it.
    return testing::page_request(*app, channel, id, command, std::move(args));
  }

  // A fresh log per case. SetUp hands it to the fake engine, so every view made in the case
  // reports into it.
  std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
  std::optional<App> app;
  std::vector<WindowEvent> events;
  std::optional<CommandCall> held;
};

TEST_F(WebviewTest, WindowGetsItsViewScriptAndAddress) {
  auto window = open("main");
  ASSERT_TRUE(window) << window.error();
  ASSERT_NE(log->view, nullptr);
  EXPECT_EQ(log->view->navigated, kService);
  // The bridge's script, with the chrome.webview transport, in the top
  // document only.
  EXPECT_TRUE(log->init_script.starts_with("if (window === window.top) {"));
  EXPECT_NE(log->init_script.find("window.chrome.webview"), std::string::npos);
  // No WebKit message handler is set up, since only the chrome.webview transport exists on this
  // backend.
  EXPECT_EQ(log->init_script.find("window.webkit"), std::string::npos);
  EXPECT_NE(log->init_script.find("/* echo page script */"), std::string::npos);
  HWND hwnd = hwnd_of(*window);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  wchar_t title[32] = {};
  ::GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"Trellis \u2026");
  // The program's icon (resource 32512) is the window's.
  EXPECT_NE(::GetClassLongPtrW(hwnd, GCLP_HICON), 0);
  EXPECT_NE(::GetClassLongPtrW(hwnd, GCLP_HICONSM), 0);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // The inner size is given in logical pixels; the client area is that size scaled to the window's
  // dpi. The view covers the whole client area.
  const SIZE expected = scale_for_dpi({640, 400}, ::GetDpiForWindow(hwnd));
  EXPECT_EQ(client.right, expected.cx);
  EXPECT_EQ(client.bottom, expected.cy);
  EXPECT_EQ(log->view->bounds.right, client.right);
  EXPECT_EQ(log->view->bounds.bottom, client.bottom);
}

TEST_F(WebviewTest, BridgeAnswersTheRequestByIdAndTheGateSeesTheSource) {
  ASSERT_TRUE(open("main"));
  struct Row {
    const char* source;
    int id;
    bool ok;
  };
  // The same request is sent from two sources. Only the source decides the outcome: it is allowed
  // from the application's own page and refused by the ACL from the service address.
  for (const Row& row : {Row{kLocal, 7, true}, Row{kService, 8, false}}) {
    SCOPED_TRACE(row.source);
    // Cleared per row, so front() is this row's answer and not the previous row's.
    log->view->posted.clear();
    log->events.message(row.source,
                        request("c-1", row.id, "plugin:echo|say", {{"text", "hi \xE5\xBC\xA0"}}));
    // Nothing is posted inside message(). The answer is only produced once the run loop is pumped.
    ASSERT_TRUE(pump_until([&] { return !log->view->posted.empty(); }));
    const auto answer = nlohmann::json::parse(log->view->posted.front());
    EXPECT_EQ(answer["channel"], "c-1");
    EXPECT_EQ(answer["id"], row.id);
    // The reply travels as a JSON string inside the answer's JSON, so it is parsed a second time.
    const auto reply = nlohmann::json::parse(answer["reply"].get<std::string>());
    EXPECT_EQ(reply["ok"], row.ok);
    EXPECT_EQ(reply["value"],
              row.ok ? "hi \xE5\xBC\xA0" : "Command plugin:echo|say not allowed by ACL");
  }
}

TEST_F(WebviewTest, AnswerForADocumentThatWentAwayIsDropped) {
  ASSERT_TRUE(open("main"));
  enum class Navigated { BeforeTheCallRan, BeforeTheAnswer, Never };
  struct Row {
    const char* name;
    Navigated navigated;
    std::size_t answers;
  };
  // One row for each moment the page can navigate: before the held call runs, after it runs but
  // before it answers, or never. Only the last row gets its answer.
  for (const Row& row : {Row{"navigated before the call ran", Navigated::BeforeTheCallRan, 0},
                         Row{"navigated before the answer", Navigated::BeforeTheAnswer, 0},
                         Row{"same document", Navigated::Never, 1}}) {
    SCOPED_TRACE(row.name);
    log->view->posted.clear();
    log->events.message(kLocal, request("c-2", 1, "hold", nlohmann::json::object()));
    // The command runs after the engine's event, for the document that asked.
    EXPECT_FALSE(held.has_value());
    // The document changes after the request arrived but before the loop ran the command. The call
    // still runs, yet it belongs to a document that no longer exists.
    if (row.navigated == Navigated::BeforeTheCallRan) log->events.document_changed();
    ASSERT_TRUE(pump_until([&] { return held.has_value(); }));
    if (row.navigated == Navigated::BeforeTheAnswer) log->events.document_changed();
    // Resolved on every row. Whether anything is posted depends only on whether the document
    // changed since the request.
    held->resolve("late");
    held.reset();
    // Gives a dropped answer the chance to show up wrongly before the count is checked.
    settle();
    EXPECT_EQ(log->view->posted.size(), row.answers);
  }
}

TEST_F(WebviewTest, PageCallsAreAnsweredInTheOrderTheyCame) {
  ASSERT_TRUE(open("main"));
  // All three requests are queued before any pumping. Answers must come back in id order, so the
  // queue is served first in, first out.
  for (int id = 1; id <= 3; ++id)
    log->events.message(kLocal, request("c-4", id, "plugin:echo|say", {{"text", "hi"}}));
  ASSERT_TRUE(pump_until([&] { return log->view->posted.size() == 3; }));
  for (int id = 1; id <= 3; ++id)
    EXPECT_EQ(nlohmann::json::parse(log->view->posted[id - 1])["id"], id);
}

TEST_F(WebviewTest, AnAnswerThePageCannotTakeStillSettlesItsCall) {
  ASSERT_TRUE(open("main"));
  // 1000 bytes of text, so the answer is far longer than the 500-byte limit of the second row.
  const std::string text(1000, 'x');
  struct Row {
    const char* name;
    std::size_t limit;  // of the view's messages
    std::optional<nlohmann::json> reply;
  };
  // The expected outcome for each view limit: the whole answer, an error reply in its place, or
  // nothing posted at all.
  const Row rows[] = {
      {"fits", SIZE_MAX, nlohmann::json{{"ok", true}, {"value", text}}},
      {"too large", 500,
       nlohmann::json{{"ok", false},
                      {"value",
                       "the answer cannot be handed to the page: the message is too "
                       "large"}}},
      {"nothing fits", 10, std::nullopt},  // nobody left to tell
  };
  int id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log->view->posted.clear();
    log->view->post_limit = row.limit;
    log->events.message(kLocal, request("c-3", ++id, "plugin:echo|say", {{"text", text}}));
    // In the last row even the error reply exceeds 10 bytes. The call must still settle without
    // posting, and the loop must go on to the next row.
    if (!row.reply) {
      settle();
      EXPECT_TRUE(log->view->posted.empty());
      continue;
    }
    ASSERT_TRUE(pump_until([&] { return !log->view->posted.empty(); }));
    ASSERT_EQ(log->view->posted.size(), 1u);
    const auto answer = nlohmann::json::parse(log->view->posted.front());
    // The id is counted across rows, so each answer is matched to the request that caused it.
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(nlohmann::json::parse(answer["reply"].get<std::string>()), *row.reply);
  }
}

TEST_F(WebviewTest, MessagesThatAreNoRequestsAreIgnored) {
  ASSERT_TRUE(open("main"));
  // Text that is not JSON, an object without the fields, a negative id, and a body that is an
  // object instead of a string. None of them may produce an answer.
  for (const char* text : {"hello", "{}", R"({"channel":"c","id":-1,"body":"{}"})",
                           R"({"channel":"c","id":1,"body":{}})"})
    log->events.message(kLocal, text);
  settle();
  EXPECT_TRUE(log->view->posted.empty());
}

TEST_F(WebviewTest, NewWindowFollowsTheHandlersAnswer) {
  std::vector<std::string> asked;
  // The handler records every address it is asked about, and allows only https.
  ASSERT_TRUE(open("main", [&](const Url& url, const NewWindowFeatures&) {
    asked.push_back(url.href());
    return url.scheme() == "https" ? NewWindowResponse::Allow : NewWindowResponse::Deny;
  }));
  struct Row {
    const char* url;
    bool opens;
  };
  // The scheme and host are lowercased and a slash is added before the handler sees the address
  // (see the expected list at the end). The third address does not parse and is denied without the
  // handler being asked.
  for (const Row& row : {Row{"HTTPS://Example.com", true}, Row{"mailto:a@example.com", false},
                         Row{"http://[::1", false}}) {
    SCOPED_TRACE(row.url);
    std::optional<bool> opens;
    // The engine's callback is kept and answered later from the run loop, not inside new_window().
    log->events.new_window(row.url, {}, [&](bool open) { opens = open; });
    EXPECT_FALSE(opens);  // the handler runs after the engine's event
    ASSERT_TRUE(pump_until([&] { return opens.has_value(); }));
    EXPECT_EQ(opens, row.opens);
  }
  // The address that does not parse never reaches the handler.
  EXPECT_EQ(asked, (std::vector<std::string>{"https://example.com/", "mailto:a@example.com"}));
}

TEST_F(WebviewTest, ServesTheApplicationsOwnPagesOnly) {
  ASSERT_TRUE(open("main"));
  // The query and the fragment are ignored when looking for the file, so index.html is served.
  const auto page = log->events.resource("trellis://localhost/index.html?x=1#top");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<p>hi</p>");
  EXPECT_EQ(page->content_type, "text/html");
  // The bare root is served too.
  EXPECT_TRUE(log->events.resource("trellis://localhost/"));
  for (const char* refused : {"trellis://localhost/missing.js", "trellis://elsewhere/index.html",
                              "http://localhost/index.html", "not a url"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(log->events.resource(refused));
  }
}

TEST_F(WebviewTest, CloseRequestKeepsTheWindowAndEventsReachTheListener) {
  auto window = open("main");
  ASSERT_TRUE(window);
  HWND hwnd = hwnd_of(*window);
  events.clear();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, WindowEvent::Kind::CloseRequested);
  EXPECT_TRUE(::IsWindow(hwnd));
  // The page hears of it too.
  ASSERT_FALSE(log->view->scripts.empty());
  EXPECT_NE(log->view->scripts.back().find("close-requested"), std::string::npos);

  events.clear();
  ::SetWindowPos(hwnd, nullptr, 40, 50, 1100, 900, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  auto seen = [&](WindowEvent::Kind kind) {
    return std::find_if(events.begin(), events.end(),
                        [&](const WindowEvent& e) { return e.kind == kind; });
  };
  ASSERT_NE(seen(WindowEvent::Kind::Moved), events.end());
  EXPECT_EQ(seen(WindowEvent::Kind::Moved)->x, 40);
  EXPECT_EQ(seen(WindowEvent::Kind::Moved)->y, 50);
  ASSERT_NE(seen(WindowEvent::Kind::Resized), events.end());
  EXPECT_EQ(seen(WindowEvent::Kind::Resized)->x, client.right);
  EXPECT_EQ(seen(WindowEvent::Kind::Resized)->y, client.bottom);
  EXPECT_EQ(log->view->bounds.right, client.right);

  events.clear();
  // close() destroys the window at once and reports Destroyed last. After that, show() on the same
  // handle fails instead of reviving it.
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(::IsWindow(hwnd));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, WindowEvent::Kind::Destroyed);
  EXPECT_FALSE(window->show());
}

TEST_F(WebviewTest, MinimisedOrHiddenWindowComesBackAndItsViewRestsMeanwhile) {
  auto window = open("main");
  ASSERT_TRUE(window);
  HWND hwnd = hwnd_of(*window);
  EXPECT_TRUE(log->view->visible);
  const RECT before = log->view->bounds;
  struct Step {
    const char* name;
    std::function<void()> act;
    bool iconic, shown, view_visible;
  };
  // view_visible is true only when the window is shown and not minimised. Showing a minimised
  // window leaves the view hidden until the window is restored.
  const std::vector<Step> steps = {
      {"minimised", [&] { ::ShowWindow(hwnd, SW_MINIMIZE); }, true, true, false},
      {"unminimize()", [&] { EXPECT_TRUE(window->unminimize()); }, false, true, true},
      {"hide()", [&] { EXPECT_TRUE(window->hide()); }, false, false, false},
      {"show()", [&] { EXPECT_TRUE(window->show()); }, false, true, true},
      {"minimised again", [&] { ::ShowWindow(hwnd, SW_MINIMIZE); }, true, true, false},
      // Shown, but still minimised: nothing of the page is on the screen.
      {"show() while minimised", [&] { EXPECT_TRUE(window->show()); }, true, true, false},
      {"restored", [&] { ::ShowWindow(hwnd, SW_RESTORE); }, false, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step acts on the state left by the one before, so the order of the table matters.
    step.act();
    EXPECT_EQ(bool(::IsIconic(hwnd)), step.iconic);
    EXPECT_EQ(bool(::IsWindowVisible(hwnd)), step.shown);
    EXPECT_EQ(log->view->visible, step.view_visible);
  }
  // Minimising left the view its size.
  EXPECT_EQ(log->view->bounds.right, before.right);
  EXPECT_EQ(log->view->bounds.bottom, before.bottom);
  EXPECT_TRUE(window->set_focus());
}

TEST_F(WebviewTest, WindowKeepsItsMinimumInnerSize) {
  auto window = open("main");
  ASSERT_TRUE(window);
  HWND hwnd = hwnd_of(*window);
  ::SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const SIZE least = scale_for_dpi({480, 320}, ::GetDpiForWindow(hwnd));
  EXPECT_GE(client.right, least.cx);
  EXPECT_GE(client.bottom, least.cy);
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The minimum tracking size is the minimum client size at this dpi plus the frame of an
  // overlapped window without extended styles.
  const SIZE frame = frame_for_client(least, WS_OVERLAPPEDWINDOW, 0, ::GetDpiForWindow(hwnd));
  EXPECT_EQ(info.ptMinTrackSize.x, frame.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, frame.cy);
}

TEST(WebviewSizes, LogicalPixelsScaleWithTheDpi) {
  struct Row {
    UINT dpi;
    LONG width, height;
  };
  for (const Row& row :
       {Row{96, 1280, 820}, Row{120, 1600, 1025}, Row{144, 1920, 1230}, Row{192, 2560, 1640}}) {
    SCOPED_TRACE(row.dpi);
    const SIZE size = scale_for_dpi({1280, 820}, row.dpi);
    EXPECT_EQ(size.cx, row.width);
    EXPECT_EQ(size.cy, row.height);
  }
}

// A frame of 8 logical pixels on three sides and 31 at the top, at `dpi`.
FrameInsets common_frame(UINT dpi) {
  // Rounded to the nearest whole pixel, halves away from zero. The top of 31 at 144 dpi is 46.5
  // and becomes 47; the sides of 8 at 120 dpi become exactly 10.
  auto side = [&](double logical) { return static_cast<LONG>(std::lround(logical * dpi / 96.0)); };
  return {side(8), side(31), side(8), side(8)};
}

// The client's window (1280 x 820, at least 960 x 640) on common screens,
// each with a taskbar of 40 logical pixels.
TEST(WebviewSizes, CentredOnTheWorkAreaOrShrunkAndKeptInsideIt) {
  struct Row {
    const char* screen;
    RECT work;
    UINT dpi;
    RECT placed;
  };
  // At 96 dpi the frame is 1280 + 16 = 1296 wide and 820 + 39 = 859 high. On 2560 x 1400 that
  // gives left (2560 - 1296) / 2 = 632 and top (1400 - 859) / 2 = 270, with the half dropped. On
  // 1366 x 728 the height does not fit, so it becomes 728 from the top, and left is (1366 - 1296)
  // / 2 = 35.
  const Row rows[] = {
      // Too low: as high as the work area, from its top.
      {"1366x768 at 100%", {0, 0, 1366, 728}, 96, {35, 0, 1331, 728}},
      {"1920x1080 at 125%", {0, 0, 1920, 1030}, 120, {150, 0, 1770, 1030}},
      // Too wide and too low: the work area, one pixel above the minimum.
      {"1920x1080 at 150%", {0, 0, 1920, 1020}, 144, {0, 0, 1920, 1020}},
      {"2560x1440 at 100%", {0, 0, 2560, 1400}, 96, {632, 270, 1928, 1129}},
      {"3840x2160 at 200%", {0, 0, 3840, 2080}, 192, {624, 181, 3216, 1899}},
      {"1366x768 at 100%, taskbar on top", {0, 40, 1366, 768}, 96, {35, 40, 1331, 768}},
      // Smaller than the minimum: the minimum gives way to the work area.
      {"1366x768 at 125%", {0, 0, 1366, 718}, 120, {0, 0, 1366, 718}},
      {"1366x768 at 150%", {0, 0, 1366, 708}, 144, {0, 0, 1366, 708}},
      {"1024x600 at 100%, taskbar on the left", {60, 0, 1024, 600}, 96, {60, 0, 1024, 600}},
      {"second monitor left of the primary", {-1920, 0, 0, 1040}, 96, {-1608, 90, -312, 949}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    // The last four checks hold on every row, whatever the expected rectangle.
    const RECT placed = centred_placement(row.work, row.dpi, {1280, 820}, common_frame(row.dpi));
    EXPECT_EQ(placed.left, row.placed.left);
    EXPECT_EQ(placed.top, row.placed.top);
    EXPECT_EQ(placed.right, row.placed.right);
    EXPECT_EQ(placed.bottom, row.placed.bottom);
    EXPECT_GE(placed.top, row.work.top);
    EXPECT_GE(placed.left, row.work.left);
    EXPECT_LE(placed.right, row.work.right);
    EXPECT_LE(placed.bottom, row.work.bottom);
  }
}

// The least size the system may give the client's window: its minimum with
// the frame, cut to the work area of the monitor it is on.
TEST(WebviewSizes, MinimumSizeNeverExceedsTheWorkArea) {
  struct Row {
    const char* screen;
    RECT work;
    UINT dpi;
    SIZE least;
  };
  // At 96 dpi the least frame is 960 + 16 = 976 by 640 + 39 = 679. At 120 dpi the height would be
  // 800 + 39 + 10 = 849, more than the 718 available, so it is cut to 718. At 144 dpi on 1366 x
  // 708, both sides are cut to the work area.
  const Row rows[] = {
      {"1920x1080 at 100%", {0, 0, 1920, 1040}, 96, {976, 679}},
      {"1920x1080 at 150%", {0, 0, 1920, 1020}, 144, {1464, 1019}},
      {"1366x768 at 125%", {0, 0, 1366, 718}, 120, {1220, 718}},
      {"1366x768 at 150%", {0, 0, 1366, 708}, 144, {1366, 708}},
      {"1024x600 at 100%, taskbar on the left", {60, 0, 1024, 600}, 96, {964, 600}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    const SIZE least = minimum_frame({960, 640}, row.dpi, common_frame(row.dpi), row.work);
    EXPECT_EQ(least.cx, row.least.cx);
    EXPECT_EQ(least.cy, row.least.cy);
  }
}

TEST_F(WebviewTest, TheDataFolderReachesTheEngineAheadAndAtTheBuild) {
  const std::filesystem::path folder = L"C:\\data\\\u5f20\\webview-v2";
  // The folder reaches the engine's prepare() from the run loop and not during this call, hence
  // the pumping.
  app->handle().prepare_webviews(folder);
  ASSERT_TRUE(pump_until([&] { return !log->prepared.empty(); }));
  EXPECT_EQ(log->prepared.front(), folder);
  WebviewWindowBuilder builder(app->handle(), "main", kService);
  // A folder given to the builder is passed to the engine's create() exactly as given.
  ASSERT_TRUE(builder.data_directory(folder).build());
  // Without a folder of its own a view keeps its data in the application's
  // folder of the user's data, never beside the program.
  ASSERT_TRUE(open("other"));
  const auto base = user_data_dir();
  ASSERT_TRUE(base);
  EXPECT_EQ(log->created, (std::vector<std::optional<std::filesystem::path>>{
                              folder, *base / L"org.example.demo"}));
}

TEST_F(WebviewTest, EngineOrNavigationFailureFailsTheBuildAndFreesTheLabel) {
  struct Row {
    const char* name;
    std::optional<std::string> EngineLog::*failure;
    const char* text;
  };
  // A pointer to a member of EngineLog picks which fault a row plants: a view that cannot be made,
  // or a view that refuses its address. Each fault's text must become the build's error unchanged.
  for (const Row& row : {Row{"no view", &EngineLog::failure,
                             "no WebView2 runtime is installed: The system cannot find the file "
                             "specified. (os error 2)"},
                         Row{"address refused", &EngineLog::refusal,
                             "the web view refused the address (0x80070057)"}}) {
    SCOPED_TRACE(row.name);
    (*log).*row.failure = row.text;
    auto window = open("main");
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), row.text);
    // A failed build leaves no window under the label and no native window of the webview class.
    // This is why reopening "main" right after succeeds.
    EXPECT_FALSE(app->handle().get_window("main"));
    EXPECT_EQ(testing::find_own_window([](HWND hwnd) {
                wchar_t name[64] = {};
                ::GetClassNameW(hwnd, name, 64);
                return std::wstring_view(name) == L"TrellisWebviewWindow";
              }),
              nullptr);
    ((*log).*row.failure).reset();
    auto again = open("main");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->close());
  }
}

TEST_F(WebviewTest, PostedWorkWaitsWhileAViewIsBeingMade) {
  bool ran = false, ran_while_waiting = false;
  // Work posted while a view is being made is held back. The nested pump runs at least five turns,
  // woken by a 10 ms thread timer, and the posted call must not run during them.
  log->while_creating = [&](const MessagePump& pump) {
    app->handle().run_on_main([&] { ran = true; });
    int turns = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, nullptr);
    // The pump returns true here because its own condition ended the wait; a request to end the
    // application would make it return false instead.
    EXPECT_TRUE(pump([&] { return ++turns > 5; }));
    ::KillTimer(nullptr, timer);
    ran_while_waiting = ran;
  };
  ASSERT_TRUE(open("main"));
  EXPECT_FALSE(ran_while_waiting);
  // The held call runs once the normal loop takes over.
  EXPECT_TRUE(pump_until([&] { return ran; }));
}

TEST_F(WebviewTest, ViewComesBackAfterAProcessBehindItFailed) {
  const std::filesystem::path folder = L"C:\\data\\webview-v2";
  constexpr const char* kLater = "http://127.0.0.1:4000/later?x=1";
  struct Row {
    ViewFailure failure;
    bool new_view;
    const char* detail;
  };
  // A renderer end reloads the same view; a browser end replaces the view. Each kind is reported
  // with its own detail.
  const Row rows[] = {
      {ViewFailure::RendererEnded, false,
       "the page's renderer process ended; the page was reloaded"},
      {ViewFailure::BrowserEnded, true, "the browser process ended; a new web view was created"},
  };
  int id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detail);
    // Built with a folder, so the test can check that a replacement view is made in that same
    // folder.
    auto window = WebviewWindowBuilder(app->handle(), "main", kService)
                      .inner_size(640, 400)
                      .data_directory(folder)
                      .build();
    ASSERT_TRUE(window) << window.error();
    const FakeView* first = log->view;
    const std::string script = log->init_script;
    const std::size_t made = log->created.size();
    // After the document change, the held call below belongs to the page at kLater. A replacement
    // view must be sent to kLater, not to the address the window was opened with.
    log->view->shown = kLater;  // the page went on to another address
    log->events.document_changed();
    log->events.message(kLocal, request("c-8", 1, "hold", nlohmann::json::object()));
    ASSERT_TRUE(pump_until([&] { return held.has_value(); }));
    events.clear();

    // The engine's event only schedules the recovery. Both the reload and the new view happen
    // later, from the run loop.
    log->events.process_failed(row.failure);
    // Nothing is done inside the engine's event.
    EXPECT_EQ(log->view->reloads, 0);
    EXPECT_EQ(log->created.size(), made);
    auto recovered = [&] {
      return std::count_if(events.begin(), events.end(), [](const WindowEvent& e) {
        return e.kind == WindowEvent::Kind::WebviewRecovered;
      });
    };
    ASSERT_TRUE(pump_until([&] { return recovered() > 0; }));
    settle();
    // Settling after the first report shows that one end brings exactly one recovery.
    EXPECT_EQ(recovered(), 1);
    const auto event = std::find_if(events.begin(), events.end(), [](const WindowEvent& e) {
      return e.kind == WindowEvent::Kind::WebviewRecovered;
    });
    EXPECT_EQ(event->detail, row.detail);
    if (row.new_view) {
      // The dead view's page is gone: its answer goes nowhere.
      held->resolve("late");
      held.reset();
      settle();
      EXPECT_TRUE(log->view->posted.empty());
      // Made as the first was, and where the first had got to.
      ASSERT_EQ(log->created.size(), made + 1);
      EXPECT_EQ(log->created.back(), folder);
      EXPECT_EQ(log->init_script, script);
      EXPECT_EQ(log->view->navigated, kLater);
      EXPECT_EQ(log->view->reloads, 0);
      EXPECT_TRUE(log->view->visible);
      RECT client{};
      ::GetClientRect(hwnd_of(*window), &client);
      EXPECT_EQ(log->view->bounds.right, client.right);
      EXPECT_EQ(log->view->bounds.bottom, client.bottom);
    } else {
      // Renderer path: no new view, one reload, and the held call is dropped without being
      // answered.
      EXPECT_EQ(log->created.size(), made);
      EXPECT_EQ(log->view, first);
      EXPECT_EQ(log->view->reloads, 1);
      held.reset();
    }
    // The page's calls are answered by whichever view there is now.
    log->view->posted.clear();
    log->events.message(kLocal, request("c-9", ++id, "plugin:echo|say", {{"text", "again"}}));
    ASSERT_TRUE(pump_until([&] { return !log->view->posted.empty(); }));
    EXPECT_EQ(nlohmann::json::parse(log->view->posted.front())["id"], id);
    ASSERT_TRUE(window->close());
  }
}

TEST_F(WebviewTest, WithoutANewViewTheWindowStaysOpenAndCloses) {
  auto window = open("main");
  ASSERT_TRUE(window);
  HWND hwnd = hwnd_of(*window);
  // Planted before the end, so the attempt to make a replacement fails. Two creations means the
  // original view plus that one failed attempt.
  log->failure = "the WebView2 runtime cannot be started: gone (0x80070002)";
  events.clear();
  ::testing::internal::CaptureStderr();
  log->events.process_failed(ViewFailure::BrowserEnded);
  const bool tried = pump_until([&] { return log->created.size() == 2; });
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(tried);
  // The failure goes to stderr with the window's label and the engine's text, and no
  // WebviewRecovered is reported.
  EXPECT_EQ(said,
            "trellis: window main has no web view after its browser process ended: the WebView2 "
            "runtime cannot be started: gone (0x80070002)\n");
  for (const WindowEvent& event : events)
    EXPECT_NE(event.kind, WindowEvent::Kind::WebviewRecovered);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  // With no view, url() still reports the last address, and the window keeps working for close
  // requests and close().
  EXPECT_EQ(window->url(), kService);
  events.clear();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, WindowEvent::Kind::CloseRequested);
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(::IsWindow(hwnd));
}

// The web view's own reports, in order.
std::vector<WindowEvent> webview_events(const std::vector<WindowEvent>& all) {
  std::vector<WindowEvent> found;
  for (const WindowEvent& event : all) switch (event.kind) {
      case WindowEvent::Kind::WebviewRecovered:
      case WindowEvent::Kind::WebviewLost:
      case WindowEvent::Kind::WebviewUnresponsive:
      case WindowEvent::Kind::WebviewResponsive:
        found.push_back(event);
        break;
      default:
        break;
    }
  return found;
}

std::vector<WindowEvent::Kind> kinds(const std::vector<WindowEvent>& reports) {
  std::vector<WindowEvent::Kind> found;
  for (const WindowEvent& event : reports) found.push_back(event.kind);
  return found;
}

// Ends of one kind in a row: answered at once, after 1 s, after 2 s; the
// fourth within a minute is answered by one report, and nothing after it.
class WebviewEndsInARow : public WebviewTest, public ::testing::WithParamInterface<ViewFailure> {};

// A window is opened for each kind of end, and the same case runs once per kind.
TEST_P(WebviewEndsInARow, ArePacedAndThenGivenUp) {
  const bool browser = GetParam() == ViewFailure::BrowserEnded;
  auto window = open("main");
  ASSERT_TRUE(window);
  HWND hwnd = hwnd_of(*window);
  auto recoveries = [&] {
    // Recoveries are counted as creations beyond the first for browser ends, and as reloads of the
    // same view for renderer ends.
    return browser ? static_cast<int>(log->created.size()) - 1 : log->view->reloads;
  };
  const ULONGLONG pauses[] = {0, 1000, 2000};
  // The first three ends, each followed by its recovery, with a pause of 0, 1000 and 2000 ms
  // before it.
  for (int end = 0; end < 3; ++end) {
    SCOPED_TRACE(end + 1);
    const ULONGLONG at = ::GetTickCount64();
    log->events.process_failed(GetParam());
    ASSERT_TRUE(pump_until([&] { return recoveries() == end + 1; }));
    // Never sooner (a busy machine only makes it later); the clock's steps
    // are some 16 ms.
    EXPECT_GE(::GetTickCount64() - at + 32, pauses[end]);
  }
  // The fourth end within 60 s is reported once as WebviewLost. A fifth, sent right after, brings
  // neither another report nor another recovery.
  log->events.process_failed(GetParam());
  log->events.process_failed(GetParam());
  ASSERT_TRUE(pump_until([&] { return webview_events(events).size() == 4; }));
  settle();
  using Kind = WindowEvent::Kind;
  const auto reports = webview_events(events);
  EXPECT_EQ(kinds(reports), (std::vector<Kind>{Kind::WebviewRecovered, Kind::WebviewRecovered,
                                               Kind::WebviewRecovered, Kind::WebviewLost}));
  EXPECT_EQ(
      reports.back().detail,
      std::string(browser ? "the browser process ended" : "the page's renderer process ended") +
          ", the 4th time within 60 s; the page is not brought back any more");
  // Still three, so giving up stopped every further reload or new view.
  EXPECT_EQ(recoveries(), 3);
  // Open and closable as ever.
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  events.clear();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, WindowEvent::Kind::CloseRequested);
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(::IsWindow(hwnd));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebviewEndsInARow,
                         ::testing::Values(ViewFailure::RendererEnded, ViewFailure::BrowserEnded),
                         [](const auto& info) {
                           return info.param == ViewFailure::BrowserEnded ? "Browser" : "Renderer";
                         });

TEST_F(WebviewTest, AReloadThatFailsIsReportedAndNotCountedAsARecovery) {
  ASSERT_TRUE(open("main"));
  // This reload fails. The failure is reported as WebviewLost, with the end and the reload's error
  // joined by a semicolon.
  log->view->reload_error = "cannot reload the page: gone (HRESULT 0x80004005)";
  log->events.process_failed(ViewFailure::RendererEnded);
  ASSERT_TRUE(pump_until([&] { return !webview_events(events).empty(); }));
  // The next end is answered as ever.
  log->view->reload_error.reset();
  // The failed reload did not count towards the limit on ends, so this end is met with an ordinary
  // reload, the only one that succeeded.
  log->events.process_failed(ViewFailure::RendererEnded);
  ASSERT_TRUE(pump_until([&] { return webview_events(events).size() == 2; }));
  const auto reports = webview_events(events);
  using Kind = WindowEvent::Kind;
  EXPECT_EQ(kinds(reports), (std::vector<Kind>{Kind::WebviewLost, Kind::WebviewRecovered}));
  EXPECT_EQ(reports.front().detail,
            "the page's renderer process ended; cannot reload the page: gone (HRESULT "
            "0x80004005)");
  EXPECT_EQ(log->view->reloads, 1);
}

// The engine says so every few seconds while the page is busy; it is told
// once, and once when a probe shows that the page answers again.
TEST_F(WebviewTest, APageThatStopsAnsweringIsReportedOnceAndNotReloaded) {
  ASSERT_TRUE(open("main"));
  FakeView* view = log->view;
  using Kind = WindowEvent::Kind;
  // Each report of a page that does not answer makes the view run a probe script, unless a probe
  // is already waiting.
  auto stopped = [&] { log->events.process_failed(ViewFailure::RendererUnresponsive); };
  auto probe_answers = [&](std::size_t probe, bool ran) {
    // Completes probe number `probe` with whether its script ran. The index is fixed when the step
    // is made, but the callback is only invoked when the step acts.
    return [&, probe, ran] { view->script_done.at(probe)(ran); };
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<Kind> reported;
    std::size_t probes;  // run so far
  };
  // Expected per step: the reports it causes and how many probes exist after it. Repeated reports
  // while a probe waits add nothing; a failed probe allows a new one at the next report; only a
  // probe that ran brings WebviewResponsive.
  const Step steps[] = {
      {"stops answering", stopped, {Kind::WebviewUnresponsive}, 1},
      {"says so again", [&] { stopped(), stopped(); }, {}, 1},
      {"the probe fails", probe_answers(0, false), {}, 1},
      {"says so again: a new probe", stopped, {}, 2},
      {"the probe ran", probe_answers(1, true), {Kind::WebviewResponsive}, 2},
      {"stops answering again", stopped, {Kind::WebviewUnresponsive}, 3},
      {"its renderer ends",
       [&] { log->events.process_failed(ViewFailure::RendererEnded); },
       {Kind::WebviewRecovered},
       3},
      {"the ended page's probe answers", probe_answers(2, true), {}, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared per step, so each step's report list holds only what that step caused.
    events.clear();
    step.act();
    settle();
    EXPECT_EQ(kinds(webview_events(events)), step.reported);
    EXPECT_EQ(view->script_done.size(), step.probes);
    for (const WindowEvent& event : webview_events(events)) {
      if (event.kind == Kind::WebviewUnresponsive) {
        EXPECT_EQ(event.detail,
                  "the page's renderer process does not answer; the page is kept as it is");
      }
      if (event.kind == Kind::WebviewResponsive) {
        EXPECT_EQ(event.detail, "the page's renderer process answered");
      }
    }
  }
  // Unresponsiveness alone never reloads the page.
  EXPECT_EQ(view->reloads, 1);  // for the end alone
}

// The browser's end is answered with a new view; a failure while that view
// is being made, of the dead view or of the new one, is not lost: the new
// view may be dead as well, so another follows.
TEST_F(WebviewTest, AnEndWhileANewViewIsMadeLeadsToAnotherNewView) {
  struct Row {
    const char* name;
    WebViewEvents EngineLog::*failing;
  };
  // A pointer to a member of EngineLog picks whose events fire during the making of a view:
  // log->events, which still belongs to the dead view, or log->making, which belongs to the new
  // one.
  for (const Row& row : {Row{"the dead view's", &EngineLog::events},
                         Row{"the new view's own", &EngineLog::making}}) {
    SCOPED_TRACE(row.name);
    auto window = open("main");
    ASSERT_TRUE(window);
    events.clear();
    const std::size_t made = log->created.size();
    bool failed = false;
    log->while_creating = [&](const MessagePump&) {
      // std::exchange lets the hook fire only during the first replacement. The second replacement
      // is made without trouble, which ends the chain.
      if (std::exchange(failed, true)) return;
      ((*log).*row.failing).process_failed(ViewFailure::BrowserEnded);
    };
    log->events.process_failed(ViewFailure::BrowserEnded);
    ASSERT_TRUE(pump_until([&] { return webview_events(events).size() == 2; }));
    // Two new views, one for each browser end. The last view is sent to the window's address, and
    // each end is reported as WebviewRecovered.
    EXPECT_EQ(log->created.size(), made + 2);
    EXPECT_EQ(log->view->navigated, kService);
    for (const WindowEvent& event : webview_events(events))
      EXPECT_EQ(event.kind, WindowEvent::Kind::WebviewRecovered);
    // Cleared so the hook does not run for the next row's window.
    log->while_creating = nullptr;
    ASSERT_TRUE(window->close());
  }
}

// This program is not DPI-aware, so the system shows its windows and
// monitors at 96 dpi, whatever the screen's. For its span the calling
// thread sees them in device pixels, as the client, which is aware, does.
class DeviceDpiScope {
 public:
  // SetThreadDpiAwarenessContext returns the context in force before, or null if the change
  // failed. Only a context it actually changed is restored.
  DeviceDpiScope()
      : before_(::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~DeviceDpiScope() {
    if (before_ != nullptr) ::SetThreadDpiAwarenessContext(before_);
  }
  DeviceDpiScope(const DeviceDpiScope&) = delete;
  DeviceDpiScope& operator=(const DeviceDpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT before_;
};

// The client's window on the screen the tests run on, in device pixels.
// Run with TRELLIS_TEST_SCREEN=WIDTHxHEIGHT and TRELLIS_TEST_DPI=D, the
// screen's size and dpi are checked too.
TEST_F(WebviewTest, CentredWindowOpensInsideThePrimaryWorkArea) {
  const DeviceDpiScope device_pixels;
  // Read after the thread switched to device pixels, so the work area and dpi match what the
  // backend sees.
  const MonitorArea primary = primary_monitor();
  if (const char* screen = std::getenv("TRELLIS_TEST_SCREEN")) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT whole = info.rcMonitor;
    // The primary monitor's full size in device pixels, written the same way as the variable's
    // value, for example 1920x1080.
    EXPECT_EQ(
        std::to_string(whole.right - whole.left) + "x" + std::to_string(whole.bottom - whole.top),
        screen);
    EXPECT_GE(primary.work.left, whole.left);
    EXPECT_GE(primary.work.top, whole.top);
    EXPECT_LE(primary.work.right, whole.right);
    EXPECT_LE(primary.work.bottom, whole.bottom);
  }
  if (const char* dpi = std::getenv("TRELLIS_TEST_DPI")) {
    EXPECT_EQ(std::to_string(primary.dpi), dpi);
  }
  auto window = WebviewWindowBuilder(app->handle(), "main", kService)
                    .inner_size(1280, 820)
                    .min_inner_size(960, 640)
                    .center()
                    .build();
  ASSERT_TRUE(window) << window.error();
  HWND hwnd = hwnd_of(*window);
  EXPECT_EQ(::GetDpiForWindow(hwnd), primary.dpi);
  // Computed with the system's frame for an overlapped window at the monitor's dpi, not with the
  // common frame used by the pure-geometry cases.
  const RECT expected = centred_placement(primary.work, primary.dpi, {1280, 820},
                                          frame_insets(WS_OVERLAPPEDWINDOW, 0, primary.dpi));
  // Placed so, and kept so when the system next checks the window's size
  // against its minimum, as it does at each move.
  for (const char* when : {"opened", "moved"}) {
    SCOPED_TRACE(when);
    RECT placed{};
    ::GetWindowRect(hwnd, &placed);
    EXPECT_EQ(placed.left, expected.left);
    EXPECT_EQ(placed.top, expected.top);
    EXPECT_EQ(placed.right, expected.right);
    EXPECT_EQ(placed.bottom, expected.bottom);
    EXPECT_GE(placed.left, primary.work.left);
    EXPECT_GE(placed.top, primary.work.top);
    EXPECT_LE(placed.right, primary.work.right);
    EXPECT_LE(placed.bottom, primary.work.bottom);
    // Setting the same rectangle again makes the system check it against the minimum size. The
    // second pass of the loop checks that the placement survived that check.
    if (when == std::string_view("opened"))
      ::SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.right - placed.left,
                     placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The reported minimum never exceeds the work area, or the system would push the window past it.
  EXPECT_LE(info.ptMinTrackSize.x, primary.work.right - primary.work.left);
  EXPECT_LE(info.ptMinTrackSize.y, primary.work.bottom - primary.work.top);
}

// Each way the application is asked to end, made while the main thread
// waits for a web view that never comes.
TEST(Win32RunLoopEnding, ARequestToEndEndsTheWaitForAViewAndTheLoop) {
  struct Row {
    const char* name;
    std::function<void(const AppHandle&, HWND loop)> end;
    int status;
  };
  // app.exit(3) ends with status 3; a close or an end of session sent to the loop window ends with
  // 0. Either way, the events seen are Ready, ExitRequested and Exit.
  const Row rows[] = {
      {"exit request", [](const AppHandle& app, HWND) { app.exit(3); }, 3},
      {"close sent to the loop",
       [](const AppHandle&, HWND loop) { ::SendMessageW(loop, WM_CLOSE, 0, 0); }, 0},
      {"session ending",
       [](const AppHandle&, HWND loop) { ::SendMessageW(loop, WM_QUERYENDSESSION, 0, 0); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The loop window is found as the one that appears after the build, so loop windows that
    // already exist are ignored.
    const std::vector<HWND> before = loop_windows();
    auto log = std::make_shared<EngineLog>();
    auto built =
        Builder().backend(make_win32_backend(fake_engine(log))).build(test::test_context({}));
    ASSERT_TRUE(built) << built.error();
    HWND loop = nullptr;
    for (HWND window : loop_windows())
      if (std::find(before.begin(), before.end(), window) == before.end()) loop = window;
    ASSERT_NE(loop, nullptr);
    std::optional<bool> finished;
    log->while_creating = [&](const MessagePump& pump) {
      // SendMessageW from another thread blocks until the main thread fetches messages. The pump
      // below does that, and join() comes after the pump so that the wait cannot deadlock.
      std::thread asker([&] { row.end(built->handle(), loop); });
      // Gives up after a while (a timer wakes the wait to look) only so
      // that a fault fails the case instead of hanging it.
      const ULONGLONG give_up = ::GetTickCount64() + 10000;
      const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, nullptr);
      // The pump returns false when a request to end interrupts it, and true only if the time ran
      // out. A 100 ms timer makes sure the condition is checked even with no other messages.
      finished = pump([&] { return ::GetTickCount64() > give_up; });
      ::KillTimer(nullptr, timer);
      asker.join();
      // Planted before create() checks for failure, so this build fails with this text.
      if (!*finished) log->failure = "the application's run loop is ending";
    };
    std::optional<std::string> build_error;
    built->handle().run_on_main([&] {
      auto window = WebviewWindowBuilder(built->handle(), "main", kService).build();
      // The build runs from the loop, where Ready has already come, so it happens inside
      // run_until_exit.
      build_error = window ? std::string("built") : window.error();
    });
    std::vector<std::pair<RunEvent::Kind, std::optional<int>>> seen;
    const int status = built->run_until_exit([&](const AppHandle&, const RunEvent& event) {
      // Window events are left out, so the list holds only the application's run events.
      if (event.kind != RunEvent::Kind::WindowEvent) seen.emplace_back(event.kind, event.exit_code);
    });
    EXPECT_EQ(finished, false);
    EXPECT_EQ(build_error, std::string("the application's run loop is ending"));
    EXPECT_EQ(status, row.status);
    using Kind = RunEvent::Kind;
    EXPECT_EQ(seen,
              (std::vector<std::pair<Kind, std::optional<int>>>{{Kind::Ready, std::nullopt},
                                                                {Kind::ExitRequested, row.status},
                                                                {Kind::Exit, row.status}}));
  }
}

// The application ends while a window waits for its new view: no window is
// left without a view by a fault, so nothing is said of one.
TEST(Win32RunLoopEnding, AnExitWhileANewViewIsMadeSaysNothingOfAMissingView) {
  auto log = std::make_shared<EngineLog>();
  auto built =
      Builder().backend(make_win32_backend(fake_engine(log))).build(test::test_context({}));
  ASSERT_TRUE(built) << built.error();
  log->while_creating = [&](const MessagePump& pump) {
    // The first view, made at build, passes untouched. Only the replacement for the browser end is
    // interrupted by the exit.
    if (log->created.size() < 2) return;
    std::thread asker([&] { built->handle().exit(0); });
    const ULONGLONG give_up = ::GetTickCount64() + 10000;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, nullptr);
    // The creation fails only if the wait was actually cut short. kRunLoopEnding then marks the
    // failure as caused by the ending loop rather than by a fault.
    if (!pump([&] { return ::GetTickCount64() > give_up; })) log->failure = kRunLoopEnding;
    ::KillTimer(nullptr, timer);
    asker.join();
  };
  built->handle().run_on_main([&] {
    if (WebviewWindowBuilder(built->handle(), "main", kService).build())
      log->events.process_failed(ViewFailure::BrowserEnded);
  });
  ::testing::internal::CaptureStderr();
  const int status = built->run_until_exit({});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log->created.size(), 2u);
  EXPECT_EQ(log->failure, kRunLoopEnding);
  // The window lost its view only because the application was ending, so the "has no web view"
  // warning must not be printed.
  EXPECT_EQ(said.find("has no web view"), std::string::npos) << said;
}

// Started in a child process of its own (the process ends there).
TEST(Win32RunLoopEnding, PostedWorkThatThrowsIsAProgrammingError) {
  // A death test. run() executes in a child process, which must end with status 101 and exactly
  // this stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    auto built = Builder()
                     .backend(make_win32_backend(fake_engine(std::make_shared<EngineLog>())))
                     .build(test::test_context({}));
    if (!built) std::exit(2);
    built->handle().run_on_main([] { throw std::runtime_error("no luck"); });
    // Not in the expected stderr, so nothing posted after the throwing call runs once that error
    // ends the process.
    built->handle().run_on_main([] { std::fputs("ran after it\n", stderr); });
    built->run({});
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              ::testing::Matcher<const std::string&>(
                  "trellis: a call posted to the main thread failed: no luck\n"));
}

// The system may end the process once WM_ENDSESSION returns: the final exit
// event runs before (the child process ends inside the message).
TEST(Win32RunLoopEnding, SessionEndRunsTheFinalExitEventBeforeItsMessageReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    // The child builds its own application, so the exit code and stderr come from that application
    // alone.
    auto built = Builder()
                     .backend(make_win32_backend(fake_engine(std::make_shared<EngineLog>())))
                     .build(test::test_context({}));
    if (!built) std::exit(2);
    // The status the process must end with when the system ends the session.
    built->handle().set_termination_status(4);
    built->handle().run_on_main([] {
      // Sends the system's two messages itself, from work posted to the loop, so they arrive while
      // run() is active.
      HWND loop = loop_windows().front();
      ::SendMessageW(loop, WM_QUERYENDSESSION, 0, 0);
      ::SendMessageW(loop, WM_ENDSESSION, TRUE, 0);
      // Never printed, because the process ends inside WM_ENDSESSION, after ExitRequested and Exit
      // have run.
      std::fputs("session end returned\n", stderr);
    });
    built->run([](const AppHandle&, const RunEvent& event) {
      if (event.kind == RunEvent::Kind::ExitRequested) std::fputs("exit requested\n", stderr);
      if (event.kind == RunEvent::Kind::Exit) std::fputs("exit\n", stderr);
    });
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(4),
              ::testing::Matcher<const std::string&>("exit requested\nexit\n"));
}

// The backend alone, with a host that records what it hears.
struct RecordingHost final : BackendHost {
  // The signal of each termination request, in the order they came.
  std::vector<int> terminations;
  std::vector<std::string> errors;
  int sessions_ended = 0;
  // Everything else the backend asks is refused or ignored: new windows are denied and no asset is
  // found.
  void window_event(const std::string&, const WindowEvent&) override {}
  void page_message(const std::string&, const std::string&, const std::string&,
                    PageReply) override {}
  NewWindowResponse new_window(const std::string&, const std::string&,
                               const NewWindowFeatures&) override {
    return NewWindowResponse::Deny;
  }
  std::optional<ServedAsset> asset(const std::string&) override { return std::nullopt; }
  void termination_requested(int signal) override { terminations.push_back(signal); }
  // The application id used for the default folder of web view data.
  std::string application_id() const override { return "org.example.demo"; }
  void programming_error(const std::string& message) override { errors.push_back(message); }
  void session_ended() override { ++sessions_ended; }
};

// A backend of its own, initialised, with a host that records.
class Win32RunLoop : public ::testing::Test {
 protected:
  // init() must succeed before any case uses the backend. Until then the loop window that
  // loop_window() looks for does not exist.
  void SetUp() override { ASSERT_TRUE(backend->init(host)); }

  // The backend's hidden window, which carries posted work and hears the
  // system's requests to end.
  static HWND loop_window() {
    // Assumes this case's backend is the process's only live loop window, since it takes the first
    // one found.
    const auto all = loop_windows();
    return all.empty() ? nullptr : all.front();
  }

  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  // No window is built in these cases, so the engine's log is never read.
  std::shared_ptr<Backend> backend = make_win32_backend(fake_engine(std::make_shared<EngineLog>()));
};

TEST_F(Win32RunLoop, RunsReadyThenPostedWorkInOrderUntilQuit) {
  std::vector<std::string> order;
  // Posting from another thread before run() is allowed. The call waits in the queue and runs
  // after the ready callback.
  std::thread other([&] { backend->post([&] { order.push_back("from another thread"); }); });
  other.join();
  backend->run([&] {
    order.push_back("ready");
    EXPECT_TRUE(backend->on_main_thread());
    backend->post([&] {
      order.push_back("posted");
      // quit() stops the loop before the call posted next is fetched, so that call is dropped with
      // the loop.
      backend->quit();
      // Queued behind the quit: dropped with the loop.
      backend->post([&] { order.push_back("after quit"); });
    });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "from another thread", "posted"}));
  backend->stop();
  // After stop(), post() refuses with false instead of queueing work that would never run.
  EXPECT_FALSE(backend->post([] {}));
}

TEST_F(Win32RunLoop, StopDropsQueuedCallsAndRefusesNewOnes) {
  bool ran = false;
  ASSERT_TRUE(backend->post([&] { ran = true; }));
  // Calls still queued are dropped: even after settling, the first call never ran.
  backend->stop();
  EXPECT_FALSE(backend->post([&] { ran = true; }));
  settle();
  EXPECT_FALSE(ran);
}

TEST_F(Win32RunLoop, PostedWorkThatThrowsGoesToTheHostAndTheRestRuns) {
  std::vector<std::string> order;
  backend->run([&] {
    backend->post([] { throw std::runtime_error("no luck"); });
    // A thrown value that is not a std::exception is reported as an exception of unknown type.
    backend->post([] { throw 7; });
    backend->post([&] {
      order.push_back("after");
      backend->quit();
    });
  });
  // Each failed call is reported to the host with its message, and the loop goes on to the next
  // call.
  EXPECT_EQ(host->errors, (std::vector<std::string>{
                              "a call posted to the main thread failed: no luck",
                              "a call posted to the main thread failed: an exception of unknown "
                              "type"}));
  EXPECT_EQ(order, std::vector<std::string>{"after"});
}

TEST_F(Win32RunLoop, CloseFromOutsideIsATerminationRequest) {
  HWND loop = loop_window();
  ASSERT_NE(loop, nullptr);
  ::SendMessageW(loop, WM_CLOSE, 0, 0);
  // A close sent to the loop window becomes one SIGTERM request to the host, and the window is
  // kept.
  EXPECT_EQ(host->terminations, std::vector<int>{SIGTERM});
  EXPECT_TRUE(::IsWindow(loop));
  bool ran = false;
  // The loop still carries posted work after the request.
  ASSERT_TRUE(backend->post([&] { ran = true; }));
  EXPECT_TRUE(pump_until([&] { return ran; }));
}

TEST_F(Win32RunLoop, SessionEndIsOneTerminationRequest) {
  HWND loop = loop_window();
  ASSERT_NE(loop, nullptr);
  // Returning TRUE agrees to end the session. The request reaches the host as SIGTERM, just as a
  // close does.
  EXPECT_EQ(::SendMessageW(loop, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(host->terminations, std::vector<int>{SIGTERM});
  backend->quit();  // what the host does once it has handled the request
  ::SendMessageW(loop, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(host->terminations, std::vector<int>{SIGTERM});
  EXPECT_EQ(host->sessions_ended, 1);
  MSG quit;  // the quit the loop would have ended with
  // quit() left WM_QUIT in this thread's queue. Removing it here shows it was posted and keeps it
  // from ending a later pump on this thread.
  EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Win32Backend, AThreadInAMultithreadedApartmentCannotHostTheViews) {
  std::expected<void, std::string> ready;
  // The thread joins a multithreaded apartment before init(), which makes the backend's own COM
  // start fail.
  std::thread mta([&] {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto host = std::make_shared<RecordingHost>();
    ready = make_win32_backend(fake_engine(std::make_shared<EngineLog>()))->init(host);
    ::CoUninitialize();
  });
  mta.join();
  ASSERT_FALSE(ready);
  // The error names the apartment and ends with the system's code, in parentheses.
  EXPECT_EQ(ready.error(),
            "failed to initialize COM: the main thread is in a multithreaded apartment, which "
            "cannot host a web view (0x80010106)");
}

// The run loop's fetch fails now and then (under Wine after a very large
// message): it goes on; a fetch that never works again is a programming
// error, never a silent end.
TEST(Win32RunLoopFetch, AFailedFetchIsPassedOverAndOneThatKeepsFailingIsAnError) {
  struct Row {
    const char* name;
    int failures;
    bool runs;
    std::vector<std::string> errors;
  };
  // One failed fetch is passed over and the loop goes on. Failures that never stop end run()
  // without running posted work, and the host is told with the system's text for the last error.
  const Row rows[] = {
      {"one failed fetch", 1, true, {}},
      {"fetches that keep failing",
       INT_MAX,
       false,
       {"the run loop cannot fetch its messages: " + os::os_error_text(ERROR_NOT_ENOUGH_MEMORY)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int left = row.failures;
    auto host = std::make_shared<RecordingHost>();
    auto backend =
        make_win32_backend(fake_engine(std::make_shared<EngineLog>()), [&](MSG& message) -> BOOL {
          if (left > 0) {
            --left;
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return -1;
          }
          return ::GetMessageW(&message, nullptr, 0, 0);
        });
    ASSERT_TRUE(backend->init(host));
    bool ran = false;
    backend->run([&] {
      backend->post([&] {
        ran = true;
        backend->quit();
      });
    });
    EXPECT_EQ(ran, row.runs);
    EXPECT_EQ(host->errors, row.errors);
    // Each row's backend is stopped so that its loop window and queue do not reach the next row.
    backend->stop();
  }
}

// The real engine, with WebView2Loader.dll beside the test program and no
// runtime on the machine: the window build fails and says why, naming the
// runtime folder the loader was pointed at.
TEST(Webview2Engine, WithoutARuntimeTheWindowBuildFailsAndSaysWhy) {
  // A folder named after the process id, so parallel runs do not share it. Its file only looks
  // like the browser and cannot be started.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("trellis-runtime-" + std::to_string(::GetCurrentProcessId())) / "120.0";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "msedgewebview2.exe") << "not a browser"; }
  struct Row {
    const char* name;
    bool fixed_runtime;
  };
  // Without the variable, the loader looks for an installed runtime. With it, the loader is
  // pointed at the fake folder and must name it in the error.
  for (const Row& row : {Row{"installed runtime", false}, Row{"fixed runtime", true}}) {
    SCOPED_TRACE(row.name);
    ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                              row.fixed_runtime ? folder.wstring().c_str() : nullptr);
    // The platform's real backend, not the fake engine.
    auto built = Builder().backend(make_platform_backend()).build(test::test_context({}));
    ASSERT_TRUE(built) << built.error();
    auto window = WebviewWindowBuilder(built->handle(), "main", kService).build();
    ASSERT_FALSE(window);
    if (row.fixed_runtime)
      EXPECT_TRUE(window.error().starts_with("the WebView2 runtime in " + folder.string() +
                                             " cannot be started: "))
          << window.error();
    else
      EXPECT_TRUE(window.error().starts_with("no WebView2 runtime is installed: "))
          << window.error();
    // As with the fake engine, a failed build leaves no window under its label.
    EXPECT_FALSE(built->handle().get_window("main"));
  }
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  // The variable is cleared and the whole per-process folder is removed, so later cases in this
  // process see neither.
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace trellis::win32
