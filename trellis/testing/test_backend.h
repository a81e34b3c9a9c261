// An in-memory Trellis backend for unit tests: no display, no toolkit.
//
// Windows are records of their description; window events, page calls and
// new-window requests are fired by the test; exit requests are counted.
// Everything else (state, hooks, the bridge with its invoke key and gate,
// routing, the exit sequence) is the real Trellis core.
//
//   auto backend = std::make_shared<trellis::testing::TestBackend>();
//   auto app = trellis::Builder().backend(backend).invoke_handler(h).build(ctx).value();
//   // without running the loop (the set-up hook does not run then):
//   trellis::WebviewWindowBuilder(app.handle(), "main", "http://127.0.0.1:1/").build();
//   auto answer = backend->invoke("main", "trellis://localhost/", "my_cmd", {{"k", "v"}});
//   answer->wait();  // -> PageAnswer{ok, value}, or nothing after the timeout
//   // or with the loop: int status = app.run_until_exit(on_event);
//
// Threads: the loop thread is the one that built the app (init) or, once
// App::run_until_exit runs, the one that runs it. Driver calls may be made
// from any thread: on the loop thread they act at once; elsewhere the action
// is queued for the loop thread and the call waits for it. run() ends by
// itself at the deadline given to the constructor (timed_out() then tells),
// so a test never hangs; App::run_until_exit then answers -1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "trellis/backend.h"
#include "trellis/command.h"

namespace trellis::testing {

struct PageAnswer {
  bool ok = false;
  nlohmann::json value;
};

// The answer to one simulated page call, filled once the receiver answers.
class AnswerSlot {
 public:
  // Waits up to `timeout` (running queued main-thread work when called on the
  // loop thread); nothing when no answer came.
  std::optional<PageAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<PageAnswer> peek() const;

 private:
  friend class TestBackend;
  class TestBackend* backend_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<PageAnswer> answer_;
  void set(PageAnswer answer);
};

// What the test can see of one window.
struct WindowRecord {
  WebviewWindowBuilder::Spec spec;
  WindowSetup setup;  // init script, invoke key, icon
  int unminimized = 0, shown = 0, focused = 0;
  bool closed = false;               // closed or destroyed
  bool hidden = false;               // hidden and not shown again
  std::vector<std::string> scripts;  // scripts evaluated in the page, in order
};

class TestBackend final : public Backend, public std::enable_shared_from_this<TestBackend> {
 public:
  explicit TestBackend(std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // Windows ever created, by label (closed ones too, marked closed).
  std::vector<std::string> window_labels() const;
  std::optional<WindowRecord> window(const std::string& label) const;
  // Fires an event of window `label` as the toolkit would report it.
  void fire_window_event(const std::string& label, const WindowEvent& event);
  // A page in window `label` showing `page_url` calls `command` through the
  // bridge; without_key simulates a page script posting without the key.
  std::shared_ptr<AnswerSlot> invoke(const std::string& label, const std::string& page_url,
                                     const std::string& command,
                                     CommandArgs args = nlohmann::json::object(),
                                     bool with_key = true);
  // The page of window `label` asks for a new window on `url`.
  NewWindowResponse request_new_window(const std::string& label, const std::string& url,
                                       const NewWindowFeatures& features = {});
  // The process is asked to end by `signal`, as the toolkit reports it.
  void request_termination(int signal);
  // An embedded file as the app protocol would serve it.
  std::optional<ServedAsset> fetch_asset(const std::string& path);
  int exit_requests() const;
  std::vector<int> exit_statuses() const;
  bool timed_out() const;
  // Runs queued main-thread work on the loop thread until `done` or the
  // timeout; false on timeout.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Backend
  std::expected<void, std::string> init(std::weak_ptr<BackendHost> host) override;
  void run(std::function<void()> ready) override;
  void quit() override;
  bool post(std::function<void()> f) override;
  bool on_main_thread() const override;
  void stop() override;
  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup) override;
  void exit_requested(int status) override;

 private:
  friend class TestWindow;
  bool run_one_until(std::chrono::steady_clock::time_point until);
  void on_loop(const std::function<void()>& f);
  void record(const std::string& label, const std::function<void(WindowRecord&)>& change);

  std::chrono::milliseconds deadline_;
  std::weak_ptr<BackendHost> host_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, WindowRecord> windows_;
  std::vector<int> exit_statuses_;
  std::thread::id loop_thread_;
  bool quitting_ = false, finished_ = false, timed_out_ = false;
};

}  // namespace trellis::testing
