// The application on the test backend: typed state, the exit sequence,
// windows by label and their events, new-window requests.
#include <fmt/format.h>

#include <csignal>
#include <thread>

#include "trellis/tests/fixture.h"

namespace trellis::test {
namespace {

using testing::TestBackend;
using Kind = RunEvent::Kind;

// Builds against a test context with an empty list. A build failure is thrown as runtime_error
// carrying the builder's message, so the test stops at that point with the reason.
App build(Builder& builder, std::shared_ptr<TestBackend> backend) {
  auto app = builder.backend(std::move(backend)).build(test_context({}));
  if (!app) throw std::runtime_error(app.error());
  return std::move(*app);
}

TEST(StateTest, OneValuePerTypeAndTheFirstStays) {
  Builder builder;
  builder.manage(std::string("first"));
  App app = build(builder, std::make_shared<TestBackend>());
  AppHandle handle = app.handle();
  // The second manage of a type that is already held answers false and leaves "first" in place.
  EXPECT_FALSE(handle.manage(std::string("second")));
  EXPECT_EQ(handle.state<std::string>(), "first");
  EXPECT_TRUE(handle.manage(std::make_unique<int>(7)));  // move-only values too
  EXPECT_EQ(*handle.state<std::unique_ptr<int>>(), 7);
  // For a type that was never managed, try_state gives nullptr, whereas state fails (see the next
  // test).
  EXPECT_EQ(handle.try_state<double>(), nullptr);
}

TEST(StateTest, MissingStateStopsTheMainThreadAndFailsATask) {
  Builder builder;
  App app = build(builder, std::make_shared<TestBackend>());
  AppHandle handle = app.handle();
  // Off the main thread, a missing state throws logic_error.
  std::thread task([&] { EXPECT_THROW(handle.state<double>(), std::logic_error); });
  task.join();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // On the main thread the same lookup ends the process with status 101 and a message naming the
  // type. The threadsafe style runs the death test in a fresh run of the test binary.
  EXPECT_EXIT(handle.state<double>(), ::testing::ExitedWithCode(101), "state not managed.*double");
}

TEST(StateTest, LocalDataFolderIsNamedAfterTheIdentifier) {
  Builder builder;
  App app = build(builder, std::make_shared<TestBackend>());
  auto folder = app.handle().app_local_data_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  // The last path component equals the identifier in the test context, "org.example.demo".
  EXPECT_EQ(folder->filename(), "org.example.demo");
}

TEST(LifetimeTest, DroppingTheAppReleasesTasksWaitingForTheMainThread) {
  std::optional<std::expected<Window, std::string>> built;
  std::atomic<bool> waiting{false};
  {
    Builder builder;
    App app = build(builder, std::make_shared<TestBackend>());
    // The job builds a window, and that needs the main loop. The test spins on waiting so the job
    // has surely started before the App is dropped. Since run is never called, the build can only
    // come back with an error when the application goes away.
    app.handle().runtime().post_blocking([&, handle = app.handle()] {
      waiting = true;
      built = WebviewWindowBuilder(handle, "main", "about:blank").build();
    });
    while (!waiting) std::this_thread::yield();
  }  // the loop never ran: the build cannot complete and must not hang
  ASSERT_TRUE(built);
  // The build finished, and it finished with an error.
  EXPECT_FALSE(*built);
}

// Facilities that keep an AppHandle (the dialogs do), window callbacks and
// hooks that capture one: none keeps the application alive once the App is
// gone.
TEST(LifetimeTest, HandlesHeldByTheApplicationDoNotKeepItAlive) {
  // Stored as managed state, so the application holds a handle to itself. The on_new_window
  // handler below captures another handle.
  struct Facility {
    AppHandle app;
  };
  class HoldingPlugin final : public Plugin {
   public:
    std::string name() const override { return "holding"; }
    std::expected<void, std::string> initialize(AppHandle& app) override {
      app.manage(Facility{app});
      return {};
    }
    bool handle_command(const std::string&, CommandCall&) override { return false; }
  };
  std::weak_ptr<AppCore> core;
  {
    Builder builder;
    builder.plugin(std::make_unique<HoldingPlugin>());
    App app = build(builder, std::make_shared<TestBackend>());
    AppHandle handle = app.handle();
    core = handle.core_ptr();
    ASSERT_TRUE(WebviewWindowBuilder(handle, "main", "about:blank")
                    .on_new_window([handle](const Url&, const NewWindowFeatures&) {
                      return NewWindowResponse::Deny;
                    })
                    .build());
  }
  // Expiry shows that neither the managed handle nor the captured one formed an ownership cycle
  // with AppCore.
  EXPECT_TRUE(core.expired());
}

// Turns each run event into one line. For Exit it also records whether "main" still exists, which
// lets a test tell that clean-up comes after the Exit event.
struct Recorder {
  std::vector<std::string> lines;
  void operator()(const AppHandle& app, const RunEvent& event) {
    const bool window_open = app.get_window("main").has_value();
    switch (event.kind) {
      case Kind::Ready:
        lines.push_back("ready");
        break;
      case Kind::ExitRequested:
        lines.push_back(fmt::format("exit requested {}", *event.exit_code));
        break;
      case Kind::Exit:
        lines.push_back(fmt::format("exit {} window {}", *event.exit_code, window_open));
        break;
      case Kind::WindowEvent:
        lines.push_back("window " + event.window_label);
        break;
    }
  }
};

TEST(ExitTest, RequestBecomesExitRequestedThenExitBeforeCleanUp) {
  auto backend = std::make_shared<TestBackend>();
  Builder builder;
  builder.setup([](AppHandle& app) -> std::expected<void, std::string> {
    if (!WebviewWindowBuilder(app, "main", "trellis://localhost/").build())
      return std::unexpected("no window");
    // From a task, as the client does; a later request does not change the status.
    app.runtime().spawn([](AppHandle a) -> asio::awaitable<void> {
      a.exit(3);
      a.exit(4);
      co_return;
    }(app));
    return {};
  });
  App app = build(builder, backend);
  Recorder recorder;
  // Expected trace: ready, then "exit requested 3", then "exit 3 window true". The first request
  // fixes the status; exit(4) is recorded by the backend but does not change it.
  const int status = app.run_until_exit(std::ref(recorder));
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(backend->timed_out());
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"ready", "exit requested 3", "exit 3 window true"}));
  EXPECT_FALSE(app.handle().get_window("main"));  // cleaned up after the Exit event
  { App gone = std::move(app); }                  // waits for the task's second request
  EXPECT_EQ(backend->exit_statuses(), (std::vector<int>{3, 4}));
}

// A termination request (a signal) is an exit request with the status that
// the application set for it, 0 until then.
TEST(ExitTest, TerminationRequestExitsWithTheTerminationStatus) {
  const struct {
    std::optional<int> set;
    int status;
  } cases[] = {{std::nullopt, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto backend = std::make_shared<TestBackend>();
    Builder builder;
    builder.setup([&c](AppHandle& app) -> std::expected<void, std::string> {
      if (c.set) app.set_termination_status(*c.set);
      return {};
    });
    App app = build(builder, backend);
    // request_termination blocks until the loop has taken the call, which is why it runs on its
    // own thread and is joined only after run has returned.
    std::thread signal([&backend] { backend->request_termination(SIGTERM); });
    Recorder recorder;
    const int status = app.run_until_exit(std::ref(recorder));
    signal.join();
    EXPECT_EQ(status, c.status);
    // No window is ever built here, so the Exit line reads "window false".
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"ready", fmt::format("exit requested {}", c.status),
                                        fmt::format("exit {} window false", c.status)}));
  }
}

TEST(ExitTest, RunEndsTheProcessWithTheStatusAfterTheFinalEvent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // run never returns: the process ends with the status, and only after the handler has seen Exit.
  // That is why this runs as a death test, and why the stderr text proves the order.
  auto run = [] {
    Builder builder;
    builder.setup([](AppHandle& app) -> std::expected<void, std::string> {
      app.exit(3);
      return {};
    });
    App app = build(builder, std::make_shared<TestBackend>());
    app.run([](const AppHandle&, const RunEvent& event) {
      if (event.kind == Kind::Exit) std::fprintf(stderr, "final exit event\n");
    });
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "final exit event");
}

TEST(ExitTest, FailingSetupHookStopsWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    Builder builder;
    builder.setup(
        [](AppHandle&) -> std::expected<void, std::string> { return std::unexpected("no luck"); });
    build(builder, std::make_shared<TestBackend>()).run({});
  };
  // An error from a setup hook ends the process with 101 and puts the hook's message on stderr.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101), "no luck");
}

class WindowTest : public ::testing::Test {
 protected:
  App make(bool with_listener) {
    Builder builder;
    if (with_listener)
      builder.on_window_event([this](const Window& w, const WindowEvent& e) {
        auto record = backend->window(w.label());
        seen.push_back({w.label(), e.kind, record ? record->scripts.size() : 0u});
      });
    return build(builder, backend);
  }
  struct Seen {
    std::string label;
    WindowEvent::Kind kind;
    std::size_t scripts_before;
  };
  std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
  std::vector<Seen> seen;
};

TEST_F(WindowTest, BuildRecordsTheDescriptionAndLookupIsByExactLabel) {
  App app = make(false);
  auto window = WebviewWindowBuilder(app.handle(), "main", "http://127.0.0.1:9/")
                    .title("Demo")
                    .inner_size(1280, 820)
                    .min_inner_size(960, 640)
                    .center()
                    .data_directory("/tmp/demo-data")
                    .build();
  ASSERT_TRUE(window);
  const auto spec = backend->window("main")->spec;
  EXPECT_EQ(spec.title, "Demo");
  EXPECT_EQ(spec.url, "http://127.0.0.1:9/");
  EXPECT_EQ(spec.inner_size->width, 1280);
  EXPECT_EQ(spec.min_inner_size->height, 640);
  EXPECT_TRUE(spec.center);
  EXPECT_EQ(spec.data_directory, std::filesystem::path("/tmp/demo-data"));
  for (const char* other : {"Main", "mai", "main "})
    EXPECT_FALSE(app.handle().get_window(other)) << other;
  auto again = WebviewWindowBuilder(app.handle(), "main", "http://127.0.0.1:9/").build();
  ASSERT_FALSE(again);
  // A second build under a label already in use fails with this text, and the first window stays.
  EXPECT_EQ(again.error(), "a window with label `main` already exists");
}

TEST_F(WindowTest, OperationsFromAnotherThreadRunOnTheLoop) {
  App app = make(false);
  ASSERT_TRUE(WebviewWindowBuilder(app.handle(), "main", "about:blank").build());
  std::thread worker([&] {
    auto window = app.handle().get_window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->unminimize());
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->set_focus());
  });
  // The worker's calls are done on the loop, so the main thread has to pump the loop until the
  // last of them (focus) shows up. Joining first would leave the worker waiting on a loop that
  // nobody runs.
  backend->pump_until([&] { return backend->window("main")->focused == 1; });
  worker.join();
  const auto record = backend->window("main");
  EXPECT_EQ(record->unminimized, 1);
  EXPECT_EQ(record->shown, 1);
  EXPECT_EQ(record->focused, 1);
}

TEST_F(WindowTest, CloseRequestTellsThePageThenTheListenerAndKeepsTheWindow) {
  App app = make(true);
  ASSERT_TRUE(WebviewWindowBuilder(app.handle(), "main", "about:blank").build());
  backend->fire_window_event("main", {WindowEvent::Kind::CloseRequested});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, WindowEvent::Kind::CloseRequested);
  // One script, the close-requested notice, had already been run when the listener fired.
  EXPECT_EQ(seen[0].scripts_before, 1u);  // the page heard of it first
  EXPECT_NE(backend->window("main")->scripts[0].find("trellis://close-requested"),
            std::string::npos);
  // With a listener present, the window is neither closed nor forgotten.
  EXPECT_FALSE(backend->window("main")->closed);
  EXPECT_TRUE(app.handle().get_window("main"));
}

TEST_F(WindowTest, CloseRequestWithoutListenerClosesAndForgetsTheWindow) {
  App app = make(false);
  ASSERT_TRUE(WebviewWindowBuilder(app.handle(), "main", "about:blank").build());
  backend->fire_window_event("main", {WindowEvent::Kind::CloseRequested});
  // With no listener, a close request closes the window and removes it from the handle's lookup.
  EXPECT_TRUE(backend->window("main")->closed);
  EXPECT_FALSE(app.handle().get_window("main"));
}

TEST_F(WindowTest, NewWindowHandlerSeesParsedAddressesOnly) {
  App app = make(false);
  std::vector<std::string> asked;
  ASSERT_TRUE(WebviewWindowBuilder(app.handle(), "main", "about:blank")
                  .on_new_window([&](const Url& url, const NewWindowFeatures&) {
                    asked.push_back(url.href());
                    return url.scheme() == "https" ? NewWindowResponse::Allow
                                                   : NewWindowResponse::Deny;
                  })
                  .build());
  ASSERT_TRUE(WebviewWindowBuilder(app.handle(), "plain", "about:blank").build());
  // The handler gets the parsed and normalized address: scheme and host in lower case, plus a
  // trailing slash, as the asked list shows.
  EXPECT_EQ(backend->request_new_window("main", "HTTPS://Example.COM"), NewWindowResponse::Allow);
  EXPECT_EQ(backend->request_new_window("main", "mailto:a@b.c"), NewWindowResponse::Deny);
  EXPECT_EQ(backend->request_new_window("main", "http://"), NewWindowResponse::Deny);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://example.com/", "mailto:a@b.c"}));
  // A window built without a handler allows new windows.
  EXPECT_EQ(backend->request_new_window("plain", "https://example.com/"), NewWindowResponse::Allow);
}

}  // namespace
}  // namespace trellis::test
