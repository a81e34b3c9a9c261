// A top-level Win32 window holding one web view: the backend's window.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "trellis/backend.h"
#include "trellis/win32/page_channel.h"
#include "trellis/win32/webview.h"

namespace trellis::win32 {

// A size in logical pixels at `dpi`, in device pixels (96 is 1:1).
SIZE scale_for_dpi(const LogicalSize& size, UINT dpi);

// The outer size of a window with the given client size, style and dpi.
SIZE frame_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

// The top-left corner that centres `size` in `area`.
POINT centred_in(const RECT& area, SIZE size);

class WebviewWindow final : public BackendWindow {
 public:
  // Creates the window and its view and starts loading the spec's URL; the
  // window is shown once the view exists. The error is the engine's text.
  static std::expected<std::unique_ptr<WebviewWindow>, std::string> create(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup, WebViewEngine& engine,
      std::weak_ptr<BackendHost> host);
  ~WebviewWindow() override;  // destroys the window without reporting events

  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> close() override;
  std::string url() const override;
  void evaluate_script(const std::string& script) override;

  HWND hwnd() const { return hwnd_; }

 private:
  WebviewWindow(const WebviewWindowBuilder::Spec& spec, std::weak_ptr<BackendHost> host);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  WebViewEvents view_events();
  void report(const WindowEvent& event);
  void fit_view();
  void destroyed();

  std::string label_;
  std::weak_ptr<BackendHost> host_;
  std::optional<LogicalSize> min_size_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<WebView> view_;
  PageChannel channel_;
  bool silent_ = false;  // reports nothing: the object is going away
  POINT position_{LONG_MIN, LONG_MIN};
  SIZE size_{-1, -1};
};

}  // namespace trellis::win32
