// The web view of one window as the Win32 backend needs it. WebView2 provides
// it through COM (webview2_engine.cpp); tests provide fakes, so the window,
// the bridge and the served pages are tested without a WebView2 runtime.
// Everything here runs on the main thread.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trellis/backend.h"

namespace trellis::win32 {

// A live web view inside a window's client area.
class WebView {
 public:
  virtual ~WebView() = default;
  // Fits the view to `bounds`, in the parent's client coordinates.
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
  // The parent window moved: pop-ups the view shows follow it.
  virtual void parent_moved() = 0;
  // Starts loading `url`; the error says why the view refused it.
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  // Loads the document shown now again; the error says why the view
  // refused.
  virtual std::expected<void, std::string> reload() = 0;
  // Hands `json` to the page's chrome.webview "message" listeners; the
  // error says why the view refused it (too large, a closed view).
  virtual std::expected<void, std::string> post_json(const std::string& json) = 0;
  // Runs `script` in the page. `done`, when given, hears later, from the
  // engine's event, whether the page ran it; it is never called when the
  // view refused the script at once (the error).
  virtual std::expected<void, std::string> execute_script(const std::string& script,
                                                          std::function<void(bool ran)> done) = 0;
  // The address of the document shown now.
  virtual std::string source() const = 0;
};

// A process of the engine behind a view that went away or stopped answering
// and needs the host to act: the page's renderer wants a reload; after the
// browser process the view is dead and the window needs a new one.
enum class ViewFailure { RendererEnded, RendererUnresponsive, BrowserEnded };

// What the engine answers when the run loop is asked to end while it waits.
inline constexpr const char* kRunLoopEnding = "the application's run loop is ending";

// What a web view reports, on the main thread, from inside the engine's
// events: the engine delivers nothing else while one of them runs, so none
// of these may wait for the engine (build a window, make a view).
struct WebViewEvents {
  // A page posted `text`; `source` is the address of the posting document.
  std::function<void(const std::string& source, const std::string& text)> message;
  // A new document began to load: answers for the old one go nowhere.
  std::function<void()> document_changed;
  // A page asked for a new window. The answer may come later, once: true
  // lets the view open it by itself; until then the page's request waits.
  std::function<void(const std::string& url, const NewWindowFeatures& features,
                     std::function<void(bool open)> answer)>
      new_window;
  // A request to the application's own address: the file, or nothing.
  std::function<std::optional<ServedAsset>(const std::string& url)> resource;
  // A process behind the view failed (see ViewFailure).
  std::function<void(ViewFailure failure)> process_failed;
};

// Runs the thread's messages until `done` answers true; false when the run
// loop is asked to end meanwhile. Work posted to the loop waits until after.
using MessagePump = std::function<bool(const std::function<bool()>& done)>;

// Makes web views; one browser environment per data folder.
class WebViewEngine {
 public:
  virtual ~WebViewEngine() = default;
  // Starts the environment of `data_folder` ahead of time; a failure shows
  // when a view is created.
  virtual void prepare(const std::optional<std::filesystem::path>& data_folder) = 0;
  // A view filling `parent`, with `init_script` run at the creation of each
  // of its documents, before the page's own scripts; nothing is loaded yet.
  // Waits for the engine through `pump`. The error says why no view could be
  // made (no runtime, a runtime that fails to start).
  virtual std::expected<std::unique_ptr<WebView>, std::string> create(
      HWND parent, const std::optional<std::filesystem::path>& data_folder,
      const std::string& init_script, WebViewEvents events) = 0;
};

// The WebView2 engine: WebView2Loader.dll beside the executable, loaded by
// its full path.
std::unique_ptr<WebViewEngine> make_webview2_engine(MessagePump pump);

}  // namespace trellis::win32
