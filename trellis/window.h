// Webview windows by label.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "trellis/url.h"

namespace trellis {

class AppHandle;
struct WindowCore;

struct WindowEvent {
  // WebviewRecovered: a process of the web engine ended and the backend
  // brought the page back (reloaded it, or gave the window a new webview at
  // the address it showed). WebviewLost: it ended too often in a row, or
  // could not be brought back, and the window is left without its page.
  // WebviewUnresponsive: the page stopped answering (reported once, however
  // often the engine says so); WebviewResponsive: it answers again.
  // `detail` says what happened.
  enum class Kind {
    CloseRequested,
    Destroyed,
    Moved,
    Resized,
    Focused,
    WebviewRecovered,
    WebviewLost,
    WebviewUnresponsive,
    WebviewResponsive,
  };
  Kind kind;
  int x = 0, y = 0;      // Moved; Resized (width, height) in x, y
  bool focused = false;  // Focused
  std::string detail;    // the Webview* kinds
};

// Features the webview reports with a new-window request (unused by most).
struct NewWindowFeatures {
  std::optional<int> width, height;
};

// Allow opens the address in a plain new window without the command bridge,
// not tied to its opener (window.open answers null); Deny opens nothing.
// "create" is not offered.
enum class NewWindowResponse { Allow, Deny };

// Receives the request's address as parsed by the webview; a request whose
// address does not parse is denied without calling the handler.
using NewWindowHandler =
    std::function<NewWindowResponse(const Url& url, const NewWindowFeatures& features)>;

// Handle of an open window; copies refer to the same window. Dropping it
// leaves the window open. Every method may be called from any thread.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowCore> core);
  const std::string& label() const;
  AppHandle app() const;
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> show() const;
  // Takes the window off the screen at once, before the call returns; the
  // window stays open (show() brings it back).
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> set_focus() const;
  std::expected<void, std::string> close() const;
  // The URL of the page the webview shows now.
  std::string url() const;
  std::shared_ptr<WindowCore> core() const { return core_; }

 private:
  std::shared_ptr<WindowCore> core_;
};

struct LogicalSize {
  double width = 0, height = 0;
};

// Describes a webview window; build() creates it on the main thread (from a
// task it waits for the main thread) and answers the window or the shell's
// error text (a label already in use, a failure of the backend).
class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(const AppHandle& app, std::string label, std::string external_url);
  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& center();
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  WebviewWindowBuilder& data_directory(std::filesystem::path dir);
  std::expected<Window, std::string> build();

  struct Spec {
    std::string label, url, title;
    std::optional<LogicalSize> inner_size, min_inner_size;
    bool center = false;
    NewWindowHandler on_new_window;
    std::optional<std::filesystem::path> data_directory;
  };

 private:
  std::shared_ptr<void> app_;  // AppCore, kept alive while building
  Spec spec_;
};

}  // namespace trellis
