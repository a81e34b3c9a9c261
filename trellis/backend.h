// The seam between Trellis's neutral core and a platform backend (GTK and
// WebKitGTK here, an in-memory one for tests). A backend owns the main loop,
// real windows and webviews; it turns their signals into calls on the
// BackendHost and never decides anything itself.
//
// Threads: every method of BackendHost and BackendWindow, and every Backend
// method except post() and on_main_thread(), runs on the main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trellis/context.h"
#include "trellis/window.h"

namespace trellis {

// Answers one page message: resolves (ok) or rejects the page's promise.
using PageReply = std::function<void(bool ok, const nlohmann::json& value)>;

// One embedded file as served at the app-protocol address.
struct ServedAsset {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// What the core offers the backend; implemented by the application core.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
  // A message that a page posted to the bridge, as raw text; `page_url` is the
  // URL the webview shows now. `reply` may be called later, from the main thread.
  virtual void page_message(const std::string& label, const std::string& page_url,
                            const std::string& message, PageReply reply) = 0;
  // A page asked for a new window; `url` as the webview reported it.
  virtual NewWindowResponse new_window(const std::string& label, const std::string& url,
                                       const NewWindowFeatures& features) = 0;
  // An embedded file by path ("/index.html"); nothing when there is none.
  virtual std::optional<ServedAsset> asset(const std::string& path) = 0;
  // The process was asked to end (SIGINT, SIGTERM, SIGHUP), reported from the
  // main loop, never from the signal handler.
  virtual void termination_requested(int signal) = 0;
  // The application's identifier ("com.example.app"): the desktop's name for
  // the application and the class of its windows. Known before init().
  virtual std::string application_id() const = 0;
  // Work the backend ran for the application failed with `message`: a
  // programming error. The core ends the process (status 101) and does not
  // return.
  virtual void programming_error(const std::string& message) = 0;
  // The session is ending and the system may end the process as soon as the
  // backend returns from hearing of it. Once the exit request has run, the
  // core finishes the run loop's end here (the final exit event, clean-up)
  // and ends the process with the exit status; it returns only where it
  // must not end the process itself, and the loop's end does not run again.
  virtual void session_ended() = 0;
};

// A live window of the backend. Destroying the object destroys the window
// without reporting events.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> show() = 0;
  // Off the screen before it returns (the request reaches the display).
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  // Destroys the window; a Destroyed event follows.
  virtual std::expected<void, std::string> close() = 0;
  virtual std::string url() const = 0;
  // Runs a script in the page (fire and forget).
  virtual void evaluate_script(const std::string& script) = 0;
};

// Everything a window needs besides its description.
struct WindowSetup {
  std::string init_script;  // runs at document start in every page it loads
  std::string invoke_key;   // inside init_script already; for simulated pages
  std::optional<Image> icon;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Called once, on the thread that will run the loop, while building.
  virtual std::expected<void, std::string> init(std::weak_ptr<BackendHost> host) = 0;
  // Runs the main loop on the calling thread: `ready` first, then events
  // until quit(); answers when the loop has ended.
  virtual void run(std::function<void()> ready) = 0;
  virtual void quit() = 0;
  // Queues f for the main thread, always after the current callback returns.
  // Any thread. False once the loop has ended for good.
  virtual bool post(std::function<void()> f) = 0;
  virtual bool on_main_thread() const = 0;
  // The loop will not run (again): drops queued calls, refuses new ones.
  virtual void stop() = 0;
  virtual std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup) = 0;
  // Sets up ahead of time what webviews with this data folder need (main
  // thread); creates no folder. Doing nothing is correct, only slower.
  virtual void prepare_webviews(const std::optional<std::filesystem::path>& data_directory) {
    (void)data_directory;
  }
  // The page's side of the bridge, inside the bridge script: a script that
  // defines `post(text)`, answering a promise of the reply's text, taken
  // before any page script runs. Empty: WebKit's script message handler.
  virtual std::string page_transport() const { return {}; }
  // Told of every exit request as it is made (any thread); for observers.
  virtual void exit_requested(int status) { (void)status; }
};

}  // namespace trellis
