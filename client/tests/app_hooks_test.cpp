// The client's hooks and start-up task on Trellis's test backend, with the
// sample service as the real sidecar and recording dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "client/client_log.h"
#include "client/command_dispatcher.h"
#include "client/context/app_context.h"
#include "client/early_start.h"
#include "client/health.h"
#include "client/start_client.h"
#include "client/state.h"
#include "client/tests/test_support.h"
#include "os/process_stat.h"
#include "trellis/app.h"
#include "trellis/plugins/dialog.h"
#include "trellis/plugins/opener.h"
#include "trellis/plugins/shell.h"
#include "trellis/testing/test_backend.h"
#include "trellis/testing/wait_until.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using trellis::testing::wait_until;  // off the loop thread

// The sample service, built beside the client.
const fs::path kServiceDir = NORVA_SERVICE_DIR;
// Appended to each program name by the default resolver, so asking for the sidecar "norva" finds
// the file of that name built beside the client in kServiceDir.
constexpr std::string_view kExecutableSuffix = NORVA_EXECUTABLE_SUFFIX;

// The icon's pixels matter to no hook: a blank image of the asked size.
std::expected<trellis::Image, std::string> no_icon(std::span<const std::uint8_t>, int width,
                                                   int height) {
  // Each pixel takes four bytes (RGBA), all zero: a 16 by 16 request gives 1024 zero bytes.
  trellis::Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.assign(image.width * image.height * 4u, 0);
  return image;
}

// Live processes whose parent is this test process and whose name is `name`.
// An ended one shows as a zombie until reaped, and as dead ('X') while its
// waiter reaps it, which may be just when we look.
std::vector<int> children_named(const std::string& name) {
  // Scans /proc, so it works only where that file system exists; the service counts as running
  // while a matching child is alive.
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string file = entry.path().filename().string();
    // /proc also holds entries such as "self" or "meminfo"; only all-digit names are process ids,
    // and skipping the rest also keeps std::stoi from throwing.
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(file);
    const auto stat = os::read_process_stat(pid);
    if (stat && stat->parent == getpid() && stat->name == name && stat->state != 'Z' &&
        stat->state != 'X') {
      found.push_back(pid);
    }
  }
  return found;
}

// Named wrapper around listener_of_process, so tests can pass the same check explicitly, both to
// StartupOptions and to their own health waits.
ServiceListenerCheck service_listener(int pid) { return listener_of_process(pid); }

// Options with the default listener check and a per-test time limit, e.g. 1 second where the
// health wait is meant to fail and 30 where it must succeed.
StartupOptions startup_options(std::chrono::milliseconds health_limit) {
  return StartupOptions{health_limit, service_listener};
}

// One message box as the recording dialog saw it.
struct MessageBox {
  std::string title, text;
};

// Builds a Trellis app on the test backend with the shell, dialog and opener plugins, the client's
// command dispatcher, its logger and its window hook. Each test adds its own set-up hook and
// passes run_event_hook to the run. The log goes to a temporary directory that records() reads
// back.
class ClientHarness {
 public:
  explicit ClientHarness(trellis::Shell::Resolver resolver = default_resolver()) {
    // dir_ is declared before logger_, so the directory exists when the logger opens its file
    // there and outlives the logger on destruction.
    logger_.emplace(ClientLogger::init_with(dir_ / "logs"));
    backend_ = std::make_shared<trellis::testing::TestBackend>(60s);
    builder_.backend(backend_)
        .plugin(trellis::shell_plugin(std::move(resolver)))
        .plugin(trellis::dialog_plugin(
            [](const std::string&) { return std::optional<fs::path>(); },
            [this](const std::string& title, const std::string& text, trellis::MessageButtons) {
              // The dialog may be called off the test's thread, so the list is guarded; every box
              // is answered at once with true, which lets startup_task go on to exit.
              std::lock_guard lock(mutex_);
              boxes_.push_back({title, text});
              return true;
            }))
        .plugin(trellis::opener_plugin(
            true, [](const std::string&) { return std::expected<void, std::string>(); }))
        .invoke_handler(command_dispatcher)
        .manage(*logger_)
        .on_window_event(window_event_hook);
  }
  // Resolves a sidecar name to the sample service built beside the client; failure cases pass
  // their own resolver instead.
  static trellis::Shell::Resolver default_resolver() {
    return [](const std::string& name) -> std::expected<fs::path, std::string> {
      return kServiceDir / (name + std::string(kExecutableSuffix));
    };
  }

  trellis::Builder& builder() { return builder_; }
  // The application context uses the real asset table and an icon loader built on no_icon, so no
  // icon bytes need decoding.
  trellis::App build() {
    auto app = builder_.build(context::app_context_thread(context::make_asset_table(),
                                                          context::embedded_icon_loader(no_icon)));
    EXPECT_TRUE(app.has_value());
    return std::move(*app);
  }

  // The messages of the log's records, in order, without stamps.
  std::vector<std::string> records() const {
    std::ifstream in(dir_ / "logs" / "client.log");
    std::vector<std::string> out;
    // Drops the first 24 characters, the stamp, leaving lines such as "info  client main window
    // opened".
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(24));
    return out;
  }
  // Returned as a copy taken under the lock, so callers never read the list while the dialog
  // appends to it.
  std::vector<MessageBox> boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  ClientLogger& logger() { return *logger_; }
  trellis::testing::TestBackend& backend() { return *backend_; }

 private:
  test_support::TempDir dir_;
  std::optional<ClientLogger> logger_;
  std::shared_ptr<trellis::testing::TestBackend> backend_;
  trellis::Builder builder_;
  std::mutex mutex_;
  std::vector<MessageBox> boxes_;
};

// Greedy in-order match: each wanted text must be found in a later record than the previous one.
// Records {A, x, B} match {A, B} (at goes 0, 1, 2), but not {B, A}, since no record after B holds
// A.
bool contains_in_order(const std::vector<std::string>& records,
                       const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const auto& record : records) {
    if (at < wanted.size() && record.find(wanted[at]) != std::string::npos) ++at;
  }
  return at == wanted.size();
}

// One record per line, printed beside failed expectations to show the whole log.
std::string joined(const std::vector<std::string>& records) {
  std::ostringstream out;
  for (const auto& r : records) out << r << "\n";
  return out.str();
}

// The driver waits for window "main", checks that the service is running, then asks to close the
// window; the window hook stops the service and exits with 0.
TEST(ClientStartup, NormalStartOpensMainWindowAndCloseStopsTheService) {
  ClientHarness h;
  h.builder().setup(setup_hook);
  trellis::App app = h.build();
  std::atomic<bool> service_seen{false};
  std::thread driver([&] {
    if (!wait_until([&] { return h.backend().window("main").has_value(); }, 30s)) return;
    // The service runs as a child named "norva", the name of the sample program.
    service_seen = !children_named("norva").empty();
    h.backend().fire_window_event("main", {trellis::WindowEvent::Kind::CloseRequested});
  });
  int status = app.run_until_exit(run_event_hook);
  driver.join();

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(service_seen);
  // stop_sidecar returns only once the service has ended, so none is left after the run.
  EXPECT_TRUE(children_named("norva").empty()) << "the service outlived the close";
  auto window = h.backend().window("main");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->spec.title, "Norva");
  // The address picked is on loopback; the URL is the service's root with a trailing "/".
  EXPECT_TRUE(window->spec.url.starts_with("http://127.0.0.1:")) << window->spec.url;
  EXPECT_TRUE(window->spec.url.ends_with("/"));
  ASSERT_TRUE(window->spec.inner_size && window->spec.min_inner_size);
  EXPECT_EQ(window->spec.inner_size->width, 1280);
  EXPECT_EQ(window->spec.inner_size->height, 820);
  EXPECT_EQ(window->spec.min_inner_size->width, 960);
  EXPECT_EQ(window->spec.min_inner_size->height, 640);
  EXPECT_TRUE(window->spec.center);
  EXPECT_TRUE(window->spec.on_new_window);
  EXPECT_TRUE(h.boxes().empty());

  auto records = h.records();
  EXPECT_TRUE(contains_in_order(
      records,
      {"info  client application setup complete",
       "info  client selected local service address 127.0.0.1:",
       "info  sidecar norva sidecar spawned", "info  sidecar local service health check passed",
       "info  client main window opened", "info  client main window close requested",
       "info  sidecar stopping sidecar"}))
      << joined(records);
  // The final exit event found nothing left to stop.
  int stops = 0;
  // The close hook took the handle out of ClientState, so the final exit event's stop_sidecar
  // found it empty and recorded nothing.
  for (const auto& r : records) stops += r.find("stopping sidecar") != std::string::npos;
  EXPECT_EQ(stops, 1);
}

// One way the login shell's PATH reaches the service.
struct LoginPathCase {
  std::string name;
  bool early_plugin;   // the probe starts before the toolkit
  std::string answer;  // the service's PATH
};

// Names the case in test listings and failure messages.
void PrintTo(const LoginPathCase& c, std::ostream* out) { *out << c.name; }

class ClientStartupLoginPath : public ::testing::TestWithParam<LoginPathCase> {};

// The login shell changes between the build and the task's start: the early
// probe has the first shell's answer, a probe of the task the second's.
TEST_P(ClientStartupLoginPath, ServiceGetsTheProbesAnswer) {
  const LoginPathCase& c = GetParam();
  test_support::TempDir dir;
  auto script = [&](const std::string& name, const std::string& body) {
    test_support::write_file(dir / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all);
    return (dir / name).string();
  };
  script("norva",
         "printf '%s' \"$PATH\" > \"$0.path\"\nexec '" + (kServiceDir / "norva").string() + "'\n");
  // A fixed PATH, so each case's expected answer is exact.
  test_support::ScopedEnv path("PATH", "/usr/bin:/bin");
  std::optional<test_support::ScopedEnv> shell;
  // Optional so the first ScopedEnv can be reset, restoring SHELL, before the second one saves and
  // sets it; the second then restores the original at the end.
  shell.emplace("SHELL", script("early-shell", "printf '__NORVA_PATH__/early'"));
  ClientHarness h(
      [&](const std::string& name) -> std::expected<fs::path, std::string> { return dir / name; });
  // Only with the early plugin does a probe start during the build, while SHELL still names the
  // early shell.
  if (c.early_plugin) h.builder().plugin(early_start_plugin());
  h.builder().setup(setup_hook);
  trellis::App app = h.build();
  // From here on SHELL names the late shell; a probe started by the task itself, with no early
  // one, sees that shell.
  shell.reset();
  shell.emplace("SHELL", script("late-shell", "printf '__NORVA_PATH__/late'"));
  std::thread driver([&] {
    if (!wait_until([&] { return h.backend().window("main").has_value(); }, 30s)) return;
    h.backend().fire_window_event("main", {trellis::WindowEvent::Kind::CloseRequested});
  });
  EXPECT_EQ(app.run_until_exit(run_event_hook), 0);
  driver.join();
  // The expected value is the case's answer: "/early:/usr/bin:/bin" when probed early,
  // "/late:/usr/bin:/bin" when probed by the task.
  EXPECT_EQ(test_support::read_file(dir / "norva.path"), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, ClientStartupLoginPath,
    ::testing::Values(LoginPathCase{"started_before_the_toolkit", true, "/early:/usr/bin:/bin"},
                      LoginPathCase{"started_by_the_task", false, "/late:/usr/bin:/bin"}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
  std::string name;
  std::function<void(ClientHarness&)> arrange;           // before build
  std::function<void(trellis::AppHandle&)> before_task;  // in the set-up hook
  std::string text_prefix;                               // the failure text begins with it
  bool spawned;                                          // "norva sidecar spawned" recorded
  bool stopped_by_exit;                                  // "stopping sidecar" at the final exit
};

// Test listings and failure messages name the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ClientStartupFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case fails at a different step of start_client; all must show one box, exit with status 1
// and leave no service running.
TEST_P(ClientStartupFailure, ShowsTheTextStopsTheServiceAndExitsWithOne) {
  const FailureCase& c = GetParam();
  // The health_failure case sets this variable and never clears it; clearing it here keeps it from
  // reaching later cases' services.
  unsetenv("NORVA_SAMPLE_NEVER_READY");
  std::optional<ClientHarness> harness;
  // The resolver is chosen by case: an error makes sidecar() fail, and a path to no file makes
  // spawn fail.
  if (c.name == "no_executable") {
    harness.emplace([](const std::string&) -> std::expected<fs::path, std::string> {
      return std::unexpected("current executable path has no parent");
    });
  } else if (c.name == "spawn_failure") {
    harness.emplace([](const std::string&) -> std::expected<fs::path, std::string> {
      return fs::path("/nonexistent/norva");
    });
  } else {
    harness.emplace();
  }
  ClientHarness& h = *harness;
  if (c.arrange) c.arrange(h);
  // A set-up hook of the test's own, instead of setup_hook, so the case can act before the task
  // starts and choose its time limit.
  h.builder().setup([&h, &c](trellis::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(ClientState{});
    if (c.before_task) c.before_task(app);
    // Only the case that waits in vain waits briefly: the others need a
    // healthy service, however slow the machine (or a sanitizer) makes it.
    const auto limit = std::chrono::seconds(c.name == "health_failure" ? 1 : 30);
    app.runtime().spawn(startup_task(app, h.logger(), startup_options(limit)));
    return {};
  });
  trellis::App app = h.build();
  // The run ends through startup_task's app.exit(1) once the recording dialog has answered the
  // box.
  int status = app.run_until_exit(run_event_hook);

  EXPECT_EQ(status, 1);
  auto boxes = h.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Norva 启动失败");
  EXPECT_TRUE(boxes[0].text.starts_with(c.text_prefix)) << boxes[0].text;
  auto records = h.records();
  EXPECT_TRUE(contains_in_order(records, {"error client startup failed: " + boxes[0].text}))
      << joined(records);
  bool spawned = contains_in_order(records, {"norva sidecar spawned"});
  EXPECT_EQ(spawned, c.spawned) << joined(records);
  // Only window_build_failure stops the service at the final exit: there the handle was already in
  // ClientState, whereas the other cases stop their service with stop_owned, which records
  // nothing.
  EXPECT_EQ(contains_in_order(records, {"stopping sidecar"}), c.stopped_by_exit) << joined(records);
  EXPECT_TRUE(children_named("norva").empty()) << "a service was left running";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClientStartupFailure,
    ::testing::Values(
        FailureCase{"no_executable",
                    {},
                    {},
                    "找不到本地服务：current executable path has no parent",
                    false,
                    false},
        FailureCase{"spawn_failure",
                    {},
                    {},
                    "无法启动本地服务：No such file or directory (os error 2)",
                    false,
                    false},
        FailureCase{"health_failure",
                    [](ClientHarness&) { setenv("NORVA_SAMPLE_NEVER_READY", "1", 1); },
                    {},
                    "本地服务未能在 1 秒内启动（127.0.0.1:",
                    true,
                    false},
        FailureCase{"broken_lock",
                    {},
                    [](trellis::AppHandle& app) {
                      // The guard is destroyed while the exception unwinds; the case expects this
                      // to leave the lock broken, so start_client cannot store the handle and
                      // fails with "本地服务状态已损坏".
                      try {
                        auto slot = app.state<ClientState>().lock();
                        throw std::runtime_error("holder failed");
                      } catch (const std::runtime_error&) {
                      }
                    },
                    "本地服务状态已损坏",
                    true,
                    false},
        FailureCase{"window_build_failure",
                    {},
                    [](trellis::AppHandle& app) {
                      // A window already holds the label, so "main" cannot be built.
                      (void)trellis::WebviewWindowBuilder(app, "main", "about:blank").build();
                    },
                    "无法打开 Norva 窗口：",
                    true,
                    true}),
    [](const auto& info) { return info.param.name; });

// A signal while the failure's box is up takes the normal way out, but the
// start-up has failed all the same.
TEST(ClientStartup, SignalWhileTheFailureBoxIsUpExitsWithOne) {
  // Each termination signal the backend can request; SIGHUP only where the platform defines it.
  const struct {
    const char* name;
    int signal;
  } cases[] = {
      {"SIGINT", SIGINT},
      {"SIGTERM", SIGTERM},
#ifdef SIGHUP
      {"SIGHUP", SIGHUP},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<trellis::Dialogs::Reply<bool>> open_boxes;
    std::vector<MessageBox> shown;
    // Messages go to later.message, which keeps the reply instead of answering it, so the box
    // stays up until the test answers.
    trellis::Dialogs::Later later;
    later.message = [&](const std::string& title, const std::string& text, trellis::MessageButtons,
                        trellis::Dialogs::Reply<bool> reply) {
      std::lock_guard lock(mutex);
      shown.push_back({title, text});
      open_boxes.push_back(std::move(reply));
    };
    // A path to no file makes the spawn fail, so the failure box comes up soon after start.
    ClientHarness h([](const std::string&) -> std::expected<fs::path, std::string> {
      return fs::path("/nonexistent/norva");
    });
    h.builder().manage(trellis::Dialogs({}, {}, {}, later)).setup(setup_hook);
    trellis::App app = h.build();
    std::thread driver([&] {
      const bool box_up = wait_until(
          [&] {
            std::lock_guard lock(mutex);
            return !open_boxes.empty();
          },
          30s);
      // The signal arrives only while the box is up, after startup_task has set the termination
      // status to 1.
      if (box_up) h.backend().request_termination(c.signal);
    });
    const int status = app.run_until_exit(run_event_hook);
    driver.join();

    // The signal ends the run normally, yet the status stays the failure's 1.
    EXPECT_EQ(status, 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Norva 启动失败");
    EXPECT_TRUE(shown[0].text.starts_with("无法启动本地服务：")) << shown[0].text;
    auto records = h.records();
    EXPECT_TRUE(contains_in_order(records, {"error client startup failed: " + shown[0].text}))
        << joined(records);
    // Each reply was held unanswered, so the run's end came from the signal; they are answered
    // here, once the run is over.
    for (auto& reply : open_boxes) reply(true);
  }
}

// Holds a loopback port and answers every request on it as a ready service
// would, from this process.
class PortHolder {
 public:
  // Binds the given loopback port before the service can, so the service later fails to listen on
  // it.
  explicit PortHolder(std::uint16_t port) : acceptor_(io_) {
    const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    acceptor_.open(at.protocol());
#ifdef _WIN32
    // Windows would otherwise let a later socket bind the port over this one.
    acceptor_.set_option(
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
#endif
    acceptor_.bind(at);
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  // stopping_ is set before the waking connection, so serve sees it right after accept and returns
  // instead of waiting on a request the waker never sends.
  ~PortHolder() {
    stopping_ = true;
    asio::ip::tcp::socket waker(io_);
    asio::error_code ignored;
    waker.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  int answers() const { return answers_; }

 private:
  void serve() {
    for (;;) {
      asio::ip::tcp::socket conn(io_);
      asio::error_code error;
      acceptor_.accept(conn, error);
      if (error || stopping_) return;
      std::string request;
      // Reads up to the end of the request's headers and ignores its content; errors on either
      // side are ignored, and the answer is counted anyway.
      asio::read_until(conn, asio::dynamic_buffer(request), "\r\n\r\n", error);
      asio::write(conn,
                  asio::buffer(std::string_view(
                      "HTTP/1.1 200 OK\r\n\r\n{\"status\":\"ok\",\"service\":\"norva\"}")),
                  error);
      ++answers_;
    }
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answers_{0};
};

// Another program takes the chosen port before the service starts (which
// then cannot listen) and answers the health check as the service would:
// its answers count for nothing, so window "main" never opens on its page.
TEST(ClientStartup, AnotherProgramOnTheChosenPortIsNotTheService) {
  // Clears a variable an earlier test may have left, so the service starts normally.
  unsetenv("NORVA_SAMPLE_NEVER_READY");
  std::optional<ClientHarness> harness;
  std::optional<PortHolder> holder;
  std::string address;
  // Asked for the service's program after the port is chosen and recorded.
  harness.emplace([&](const std::string& name) {
    // The last matching record wins; only one such record is expected.
    for (const auto& record : harness->records()) {
      constexpr std::string_view kChosen = "selected local service address ";
      if (auto at = record.find(kChosen); at != std::string::npos) {
        address = record.substr(at + kChosen.size());
      }
    }
    holder.emplace(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    return ClientHarness::default_resolver()(name);
  });
  ClientHarness& h = *harness;
  h.builder().setup([&h](trellis::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(ClientState{});
    // A one-second limit: the holder's answers do not pass the listener check, so the health wait
    // runs out.
    app.runtime().spawn(startup_task(app, h.logger(), StartupOptions{1s}));
    return {};
  });
  trellis::App app = h.build();
  // A window opened on the holder's page is closed again, so the run ends.
  std::thread driver([&] {
    // Either outcome ends the wait: the window opening, or the failure's box being shown.
    if (!wait_until([&] { return h.backend().window("main").has_value() || !h.boxes().empty(); },
                    30s))
      return;
    if (h.backend().window("main").has_value()) {
      h.backend().fire_window_event("main", {trellis::WindowEvent::Kind::CloseRequested});
    }
  });
  const int status = app.run_until_exit(run_event_hook);
  driver.join();

  EXPECT_EQ(status, 1);
  EXPECT_FALSE(h.backend().window("main").has_value());
  ASSERT_TRUE(holder.has_value());
  EXPECT_GT(holder->answers(), 0);
  const auto boxes = h.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The box names the full address inside full-width parentheses.
  EXPECT_EQ(boxes[0].text, "本地服务未能在 1 秒内启动（" + address + "）");
  const auto records = h.records();
  EXPECT_TRUE(contains_in_order(records, {"norva sidecar spawned", "cannot listen on " + address,
                                          "local service startup failed: " + boxes[0].text}))
      << joined(records);
}

// Stopping the service waits until it has ended; with a broken state lock
// the lock is let go before that, so the state stays usable meanwhile.
TEST(ClientStartup, BrokenStateLockIsLetGoBeforeTheServiceIsStopped) {
  unsetenv("NORVA_SAMPLE_NEVER_READY");
  // The service then stays alive through the stop's whole grace period, which leaves the test time
  // to check the lock.
  setenv("NORVA_SAMPLE_IGNORE_SIGTERM", "1", 1);  // the stop sits out its grace period
  ClientHarness h;
  h.builder().setup([&h](trellis::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(ClientState{});
    // The lock is broken before the task starts, so start_client cannot store the handle and stops
    // the service itself.
    try {
      auto slot = app.state<ClientState>().lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    app.runtime().spawn(startup_task(app, h.logger(), StartupOptions{std::chrono::seconds(20)}));
    return {};
  });
  trellis::App app = h.build();
  std::atomic<bool> lock_free_while_stopping{false};
  std::thread driver([&] {
    const bool stopping = wait_until(
        [&] { return contains_in_order(h.records(), {"norva: ignoring SIGTERM"}); }, 30s);
    if (!stopping) return;
    // If the task still held the lock during the stop, this would wait until the service had
    // ended, and no "norva" child would be seen.
    auto slot = app.handle().state<ClientState>().lock();
    lock_free_while_stopping = !children_named("norva").empty();
  });
  int status = app.run_until_exit(run_event_hook);
  driver.join();
  // Cleared once the run is over, so later tests' services stop normally.
  unsetenv("NORVA_SAMPLE_IGNORE_SIGTERM");

  EXPECT_EQ(status, 1);
  ASSERT_EQ(h.boxes().size(), 1u);
  EXPECT_EQ(h.boxes()[0].text, "本地服务状态已损坏");
  EXPECT_TRUE(lock_free_while_stopping) << joined(h.records());
  EXPECT_TRUE(children_named("norva").empty()) << "a service was left running";
}

// Three calls: before any ClientState, and twice with an empty slot; none of them records a stop.
TEST(ClientHooks, StopSidecarBeforeSetupAndWhenEmptyDoesNothing) {
  ClientHarness h;
  trellis::App app = h.build();
  trellis::AppHandle handle = app.handle();
  stop_sidecar(handle);  // no ClientState yet
  handle.manage(ClientState{});
  stop_sidecar(handle);
  stop_sidecar(handle);
  auto records = h.records();
  EXPECT_FALSE(contains_in_order(records, {"stopping sidecar"})) << joined(records);
}

TEST(ClientHooks, OtherWindowsAndEventsDoNothing) {
  ClientHarness h;
  h.builder().setup([](trellis::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(ClientState{});
    // Labels are compared exactly: "Main" and "main2" are other windows to the hook.
    for (const char* label : {"main", "Main", "main2"}) {
      auto built = trellis::WebviewWindowBuilder(app, label, "about:blank").build();
      EXPECT_TRUE(built.has_value()) << label << ": " << (built ? "" : built.error());
    }
    return {};
  });
  trellis::App app = h.build();
  std::thread driver([&] {
    using Kind = trellis::WindowEvent::Kind;
    // "main2" is built last, so once it exists all three windows do.
    wait_until([&] { return h.backend().window("main2").has_value(); }, 10s);
    h.backend().fire_window_event("Main", {Kind::CloseRequested});
    h.backend().fire_window_event("main2", {Kind::CloseRequested});
    for (Kind kind : {Kind::Moved, Kind::Resized, Kind::Focused}) {
      h.backend().fire_window_event("main", {kind});
    }
    // The web view's troubles are recorded, whichever window it was, and
    // change nothing else. (A window already destroyed reports nothing.)
    h.backend().fire_window_event(
        "main", {Kind::WebviewRecovered, 0, 0, false, "the renderer ended; the page was reloaded"});
    h.backend().fire_window_event("main2", {Kind::WebviewUnresponsive, 0, 0, false, "busy"});
    h.backend().fire_window_event("main2", {Kind::WebviewResponsive, 0, 0, false, "done"});
    h.backend().fire_window_event("main2", {Kind::Destroyed});
    h.backend().fire_window_event("main", {Kind::WebviewLost, 0, 0, false, "too often"});
    // No event so far asked the app to exit; only main's close request below does.
    EXPECT_EQ(h.backend().exit_requests(), 0);
    h.backend().fire_window_event("main", {Kind::CloseRequested});
  });
  int status = app.run_until_exit(run_event_hook);
  driver.join();
  EXPECT_EQ(status, 0);
  auto records = h.records();
  int close_records = 0;
  // Only main's close request is recorded; those of "Main" and "main2" left no record.
  for (const auto& r : records) close_records += r.find("close requested") != std::string::npos;
  EXPECT_EQ(close_records, 1) << joined(records);
  EXPECT_TRUE(contains_in_order(
      records, {"warn  client web view of window main recovered: the renderer ended; the page was "
                "reloaded",
                "warn  client web view of window main2 stopped answering: busy",
                "info  client web view of window main2 answers again: done",
                "error client web view of window main lost: too often",
                "info  client main window close requested"}))
      << joined(records);
}

// The service takes its time to stop (up to the grace); the closed window
// must already be off the screen when it is asked to.
TEST(ClientHooks, CloseHidesTheWindowBeforeTheServiceIsStopped) {
  test_support::TempDir dir;
  const fs::path script = dir / "service";
  const fs::path asked = dir / "asked", go = dir / "go";
  // Asked to stop, it holds on until the test has looked.
  test_support::write_file(script, "#!/bin/sh\ntrap 'touch " + asked.string() + "; while [ ! -e " +
                                       go.string() +
                                       " ]; do sleep 0.02; done; exit 0' TERM\n"
                                       "echo up\nwhile :; do sleep 0.05; done\n");
  fs::permissions(script, fs::perms::owner_all);
  ClientHarness h;
  h.builder().setup([&](trellis::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(ClientState{});
    EXPECT_TRUE(trellis::WebviewWindowBuilder(app, "main", "about:blank").build().has_value());
    auto spawned = trellis::SidecarCommand(script).spawn();
    EXPECT_TRUE(spawned.has_value());
    if (spawned) {
      (void)spawned->first.recv_blocking();  // "up": the trap is set
      // The hook stops the service found in ClientState, whatever started it.
      app.state<ClientState>().lock().sidecar_child() = spawned->second;
    }
    return {};
  });
  trellis::App app = h.build();
  std::optional<bool> hidden_when_asked;
  std::thread watcher([&] {
    if (wait_until([&] { return fs::exists(asked); }, 30s))
      hidden_when_asked = h.backend().window("main")->hidden;
    // Written even if the wait ran out, so the service can end and the run can finish.
    test_support::write_file(go, "");
  });
  std::thread driver([&] {
    wait_until([&] { return h.backend().window("main").has_value(); }, 10s);
    h.backend().fire_window_event("main", {trellis::WindowEvent::Kind::CloseRequested});
  });
  EXPECT_EQ(app.run_until_exit(run_event_hook), 0);
  driver.join();
  watcher.join();
  EXPECT_EQ(hidden_when_asked, std::optional<bool>(true));
}

// Counts held workers and releases them all at once.
struct Hold {
  std::atomic<unsigned> busy{0};
  std::atomic<bool> release{false};
};

// Keeps the worker that runs it until released.
asio::awaitable<void> hold_a_worker(std::shared_ptr<Hold> hold) {
  ++hold->busy;
  // Blocks the runtime worker running this task until release turns true and is notified.
  hold->release.wait(false);
  co_return;
}

// Dialogs wait for a person, for as long as it takes; however many are open,
// the service's output keeps reaching the log and page commands are answered.
// Nor does the output wait for a free worker of the runtime.
TEST(ClientStartup, OpenDialogsAndBusyWorkersStopNeitherOutputNorCommands) {
  using Reply = trellis::Dialogs::Reply<std::optional<trellis::ChosenFile>>;
  std::mutex mutex;
  std::vector<Reply> open_dialogs;
  // Counts the save dialogs waiting for an answer.
  auto open_count = [&] {
    std::lock_guard lock(mutex);
    return open_dialogs.size();
  };
  ClientHarness h;
  trellis::Dialogs::Later later;
  later.save = [&](const std::string&, Reply reply) {
    std::lock_guard lock(mutex);
    open_dialogs.push_back(std::move(reply));
  };
  h.builder()
      .manage(trellis::Dialogs({}, {}, {}, later))
      .setup([&h](trellis::AppHandle& app) -> std::expected<void, std::string> {
        app.manage(ClientState{});
        app.runtime().spawn(startup_task(app, h.logger(), startup_options(30s)));
        return {};
      });
  trellis::App app = h.build();
  auto health_records = [&] {
    size_t n = 0;
    // The relay records each line the service writes to standard output under "sidecar.stdout";
    // these are its health requests.
    for (const auto& r : h.records()) n += r.find("sidecar.stdout GET /api/v1/health") != r.npos;
    return n;
  };
  // The service writes one line per request it serves.
  auto ask_service = [&](const std::string& url) {
    LocalAddress address;
    address.port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    size_t before = health_records();
    // Only the outer result is checked, that the wait itself ran; the real check is that the
    // service's output logged one more request.
    EXPECT_TRUE(wait_for_health(address, 5s, service_listener(getpid())).has_value());
    return wait_until([&] { return health_records() > before; }, 10s);
  };

  // Two more dialogs than the number of workers held later, e.g. 8 hardware threads give 10.
  const size_t dialogs = std::max(2u, std::thread::hardware_concurrency()) + 2;
  std::thread driver([&] {
    if (!wait_until([&] { return h.backend().window("main").has_value(); }, 30s)) return;
    const std::string page = h.backend().window("main")->spec.url;
    std::vector<std::shared_ptr<trellis::testing::AnswerSlot>> saves;
    for (size_t i = 0; i < dialogs; ++i) {
      // Each save opens a save dialog that later.save keeps open.
      saves.push_back(h.backend().invoke(
          "main", page, "save_export_archive",
          nlohmann::json{{"url", page + "export.zip"}, {"fileName", "export.zip"}}));
    }
    EXPECT_TRUE(wait_until([&] { return open_count() == dialogs; }, 10s)) << open_count();
    EXPECT_TRUE(ask_service(page)) << "output stopped reaching the log";
    auto other = h.backend().invoke("main", page, "save_export_archive",
                                    nlohmann::json{{"url", "nope"}, {"fileName", "x"}});
    auto answer = other->wait(10s);
    EXPECT_TRUE(answer.has_value()) << "a command went unanswered";
    EXPECT_TRUE(answer && !answer->ok);

    // Every worker busy: the output still gets through.
    auto hold = std::make_shared<Hold>();
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    // Each of these tasks blocks one runtime worker until released.
    for (unsigned i = 0; i < workers; ++i) app.handle().runtime().spawn(hold_a_worker(hold));
    EXPECT_TRUE(wait_until([&] { return hold->busy == workers; }, 10s));
    EXPECT_TRUE(ask_service(page)) << "output waited for a free worker";
    hold->release = true;
    hold->release.notify_all();

    std::vector<Reply> replies;
    {
      std::lock_guard lock(mutex);
      // The replies are taken out under the lock and answered outside it.
      replies.swap(open_dialogs);
    }
    // Answering with no file cancels each dialog; each pending save then answers ok with a null
    // value.
    for (auto& reply : replies) reply(std::nullopt);
    for (auto& save : saves) {
      auto cancelled = save->wait(10s);
      EXPECT_TRUE(cancelled && cancelled->ok && cancelled->value.is_null());
    }
    // Closing "main" stops the service and ends the run with status 0.
    h.backend().fire_window_event("main", {trellis::WindowEvent::Kind::CloseRequested});
  });
  EXPECT_EQ(app.run_until_exit(run_event_hook), 0);
  driver.join();
}

TEST(CommandDispatcher, TakesOnlyTheExactName) {
  ClientHarness h;
  trellis::App app = h.build();
  (void)trellis::WebviewWindowBuilder(app.handle(), "main", "trellis://localhost/").build();
  // A different case, a trailing space and a missing last letter: each is a name the dispatcher
  // must not take.
  for (const char* name : {"Save_export_archive", "save_export_archive ", "save_export_archiv"}) {
    auto answer = h.backend().invoke("main", "trellis://localhost/", name)->wait();
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_FALSE(answer->ok);
    // The dispatcher answers an unknown name with "Command <name> not found", quoting the name as
    // sent.
    EXPECT_EQ(answer->value, std::string("Command ") + name + " not found");
  }
}

}  // namespace
}  // namespace norva::client
