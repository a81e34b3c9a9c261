// The application record behind App, AppHandle and Window: assembly, typed
// state, windows by label, the permission authority and the run loop's exit
// sequence. Private to Trellis.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "trellis/acl/origin.h"
#include "trellis/app.h"
#include "trellis/backend.h"
#include "trellis/plugin.h"

namespace trellis {

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  NewWindowHandler on_new_window;
  std::unique_ptr<BackendWindow> native;  // main thread only; empty once destroyed
};

struct AppCore final : BackendHost, std::enable_shared_from_this<AppCore> {
  // Assembly (main thread, before the loop runs).
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  SetupHook setup_hook;
  std::vector<WindowEventHook> window_listeners;
  std::shared_ptr<Backend> backend;
  std::optional<AppContext> context;
  std::unique_ptr<Runtime> runtime;
  std::string invoke_key;
  std::string init_script;
  LocalContentRules local_rules;
  RunEventHook run_event_hook;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>> windows;

  std::mutex authority_mutex;  // guards context->authority

  std::optional<int> exit_status;  // main thread
  bool loop_finished = false;      // main thread: the Exit event has run
  bool ends_process = true;        // false under run_until_exit

  std::atomic<int> termination_status{0};  // what a termination request exits with

  // BackendHost
  void window_event(const std::string& label, const WindowEvent& event) override;
  void page_message(const std::string& label, const std::string& page_url,
                    const std::string& message, PageReply reply) override;
  NewWindowResponse new_window(const std::string& label, const std::string& url,
                               const NewWindowFeatures& features) override;
  std::optional<ServedAsset> asset(const std::string& path) override;
  void termination_requested(int signal) override;
  std::string application_id() const override;
  void programming_error(const std::string& message) override;
  void session_ended() override;

  std::shared_ptr<WindowCore> find_window(std::string_view label) const;
  // Main thread. Error: the label is taken, or the backend failed.
  std::expected<Window, std::string> create_window(const WebviewWindowBuilder::Spec& spec);

  // Any thread; see AppHandle::exit.
  void request_exit(int status);
  // Runs the loop, then the Exit event and clean-up; answers the exit status.
  int run_loop(RunEventHook on_event);
  // False when f could not be run on the main thread (the loop has ended).
  bool run_on_main_sync(const std::function<void()>& f);
  void emit(const RunEvent& event);
  // Drops what the application keeps that may hold an AppHandle of its own
  // (state, hooks, plug-ins, window callbacks): the record owns them, so
  // such a handle would keep the record alive for ever. Once the App is gone
  // and its runtime has stopped; the windows themselves stay.
  void release_held_handles();
  // A programming error met on the main thread: message, then status 101.
  [[noreturn]] void fatal(const std::string& message);

 private:
  void on_ready();
  void on_exit_request(int status);
  // Hides the windows, emits the Exit event with `status` and cleans up,
  // once.
  void finish_loop(int status);
  void hide_windows();
  void cleanup();
  void route_to_plugin(const std::string& name, CommandCall call);
  void route_to_app(CommandCall call);
};

// Ends the process with `status` after flushing standard streams. Destructors
// of statics are skipped on purpose: runtime threads may still be running.
[[noreturn]] void end_process(int status);

}  // namespace trellis
