// A top-level Win32 window holding one web view: the backend's window.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "trellis/backend.h"
#include "trellis/win32/page_channel.h"
#include "trellis/win32/webview.h"
#include "trellis/win32/window_placement.h"

namespace trellis::win32 {

class WebviewWindow final : public BackendWindow {
 public:
  // Creates the window and its view and starts loading the spec's URL; the
  // window is shown once the view exists and loads. The error is the
  // engine's text, or the view's when it refuses the URL. While `engine`
  // lives it makes the window a new view when the old one dies.
  static std::expected<std::unique_ptr<WebviewWindow>, std::string> create(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
      const std::shared_ptr<WebViewEngine>& engine, std::weak_ptr<BackendHost> host);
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
  // Posted to the window: the view died and a new one is wanted.
  static constexpr UINT kRenewView = WM_APP + 1;

  WebviewWindow(const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
                std::weak_ptr<WebViewEngine> engine, std::weak_ptr<BackendHost> host);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void place(const WebviewWindowBuilder::Spec& spec);
  void report(const WindowEvent& event);
  void destroyed();

  // The view's life (webview_window_view.cpp).
  std::expected<std::unique_ptr<WebView>, std::string> new_view();
  void install_view(std::unique_ptr<WebView> view);
  WebViewEvents view_events();
  void view_failed(ViewFailure failure);
  void renew_view();
  void fit_view();
  void sync_view_visibility();

  std::string label_;
  std::weak_ptr<BackendHost> host_;
  std::optional<LogicalSize> min_size_;
  std::weak_ptr<WebViewEngine> engine_;
  std::optional<std::filesystem::path> data_folder_;
  std::string init_script_;  // as the engine gets it
  std::string address_;      // the last the view showed; a new view loads it
  HWND hwnd_ = nullptr;
  std::unique_ptr<WebView> view_;
  std::optional<bool> view_visible_;  // as last told to the view
  bool renewing_ = false;             // a new view is on its way
  PageChannel channel_;
  bool silent_ = false;  // reports nothing: the object is going away
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with the object
  POINT position_{LONG_MIN, LONG_MIN};
  SIZE size_{-1, -1};
};

}  // namespace trellis::win32
