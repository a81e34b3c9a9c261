// Trellis: a small desktop webview shell. An application is assembled with a
// Builder (plug-ins, command handler, state, hooks), built from a
// trellis::AppContext, and run on the main thread until an exit request ends
// the process. Nothing here knows the product that uses it.
//
// Threads: the run loop, every hook, window callback, command handler and
// plug-in callback run on the main thread. AppHandle may be copied to any
// thread; its window operations are marshalled to the main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "trellis/command.h"
#include "trellis/context.h"
#include "trellis/runtime/runtime.h"
#include "trellis/window.h"

namespace trellis {

class Plugin;
class Backend;
struct AppCore;  // shared application record (state, windows, authority, runtime)

// Events of the run loop, handed to the run-event callback after Trellis's
// own handling. Exit is the final event: the callback runs before clean-up.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit, WindowEvent };
  Kind kind;
  std::optional<int> exit_code;  // ExitRequested and Exit: the status
  std::string window_label;      // WindowEvent
  std::optional<WindowEvent> window_event;
};

// Cheap copyable handle to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core);

  // Typed state: one value per type (T must be movable). manage() keeps an
  // existing value and drops the new one (answers false then); any thread.
  // state<T>() on a missing type is a programming error: message on standard
  // error, then the process ends with status 101 on the main thread, or a
  // std::logic_error ends the calling task elsewhere.
  template <class T>
  bool manage(T value);
  template <class T>
  T& state() const;
  template <class T>
  T* try_state() const;

  Runtime& runtime() const;

  // Windows by label; nothing when no such window exists (any thread).
  std::optional<Window> get_window(std::string_view label) const;

  // Exit request: ExitRequested event, then Exit (the run-event callback runs
  // before clean-up), then clean-up, then the process ends with `status`.
  // Returns at once; from any thread. The first request decides the status.
  // Once the loop has ended the process is already ending: a request from
  // the main thread then runs clean-up and ends the process at once with its
  // status; one from another thread changes nothing.
  void exit(int status) const;
  // The status of the exit request that a termination request (SIGINT,
  // SIGTERM, SIGHUP) becomes: 0 until set. Any thread; the last call counts.
  void set_termination_status(int status) const;

  // The application's per-user local data folder: the XDG data home joined
  // with the context's identifier.
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const;

  // Gets the backend ready, without waiting, to build webviews that keep
  // their data in `data_directory` (the default when none): their context
  // is set up ahead of time, so that a window built later shows sooner.
  // Creates no folder; never fails; any thread.
  void prepare_webviews(std::optional<std::filesystem::path> data_directory) const;

  // Grants, after build (a programming error before), commands to pages of
  // exactly one remote origin (scheme, host and port as in
  // "http://127.0.0.1:4321") in one window label. Takes the authority's lock.
  void add_remote_grant(std::string origin, std::string window_label,
                        std::vector<std::string> command_keys) const;

  // Runs f on the main thread; run_on_main_sync waits for it (it runs f
  // directly when already on the main thread). Once the loop has ended (or
  // the App is gone) f is dropped without running and nobody waits.
  void run_on_main(std::function<void()> f) const;
  void run_on_main_sync(std::function<void()> f) const;

  const AppContext& context() const;
  AppCore& core() const { return *core_; }
  const std::shared_ptr<AppCore>& core_ptr() const { return core_; }

 private:
  void* find_state(std::type_index type) const;
  bool insert_state(std::type_index type, std::shared_ptr<void> value) const;
  [[noreturn]] void missing_state(const char* type_name) const;
  std::shared_ptr<AppCore> core_;
};

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
using WindowEventHook = std::function<void(const Window&, const WindowEvent&)>;
using RunEventHook = std::function<void(const AppHandle&, const RunEvent&)>;
// Takes a call by value; answers true when it took the call over.
using CommandHandler = std::function<bool(CommandCall)>;

// The built application; move-only. Destroying it (on the thread that built
// it) stops the async runtime, which ends the tasks still holding handles.
class App {
 public:
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  ~App();
  AppHandle handle() const;
  // Runs the loop on the calling (main) thread; never returns: the process
  // ends with the exit request's status.
  [[noreturn]] void run(RunEventHook on_event);
  // For tests: runs until the exit request and answers its status instead of
  // ending the process (after the Exit event and clean-up). -1 when the
  // backend gave up without an exit request (the test backend's deadline).
  int run_until_exit(RunEventHook on_event);

 private:
  friend class Builder;
  explicit App(std::shared_ptr<AppCore> core);
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  Builder& plugin(std::unique_ptr<Plugin> plugin);  // initialised in this order
  Builder& invoke_handler(CommandHandler handler);
  template <class T>
  Builder& manage(T value);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  // Chooses the backend: the platform's (make_platform_backend() of
  // trellis/platform.h) or the test backend. Required.
  Builder& backend(std::shared_ptr<Backend> backend);

  // Takes the context, lets the plug-ins act before the backend starts (a
  // plug-in may end the process there, as the single-instance plug-in does on
  // a second start), starts the backend, then initialises the plug-ins.
  std::expected<App, std::string> build(AppContext context);

 private:
  std::shared_ptr<AppCore> core_;
};

template <class T>
bool AppHandle::manage(T value) {
  return insert_state(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
}

template <class T>
T* AppHandle::try_state() const {
  return static_cast<T*>(find_state(std::type_index(typeid(T))));
}

template <class T>
T& AppHandle::state() const {
  if (T* value = try_state<T>()) return *value;
  missing_state(typeid(T).name());
}

template <class T>
Builder& Builder::manage(T value) {
  AppHandle(core_).manage(std::move(value));
  return *this;
}

}  // namespace trellis
