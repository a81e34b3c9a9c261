// A top-level Win32 window holding one web view: the backend's window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "trellis/backend.h"
#include "trellis/view_recovery.h"
#include "trellis/win32/page_channel.h"
#include "trellis/win32/webview.h"
#include "trellis/win32/window_placement.h"

namespace trellis::win32 {

class WebviewWindow final : public BackendWindow {
 public:
  // Creates the window and its view and starts loading the window's first
  // address; the window is shown once the view exists and loads. The error
  // is the engine's text, or the view's when it refuses the address. While
  // `engine` lives it makes the window a new view when the old one dies.
  // What the view reports that may reach the application, and every
  // recovery, runs through `post` on the run loop, after the engine's event.
  static std::expected<std::unique_ptr<WebviewWindow>, std::string> create(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
      const std::shared_ptr<WebViewEngine>& engine, std::weak_ptr<BackendHost> host,
      PostToLoop post);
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
  // The pause before a view is brought back.
  static constexpr UINT_PTR kRecoveryTimer = 1;

  WebviewWindow(const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
                std::weak_ptr<WebViewEngine> engine, std::weak_ptr<BackendHost> host,
                PostToLoop post);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void place(const WebviewWindowBuilder::Spec& spec);
  void report(const WindowEvent& event);
  void destroyed();

  // The view's life (webview_window_view.cpp).
  std::expected<std::unique_ptr<WebView>, std::string> new_view();
  void install_view(std::unique_ptr<WebView> view);
  WebViewEvents view_events(std::uint64_t view);
  // Runs `work` on the run loop while this window lives.
  void later(std::function<void()> work);
  void view_failed(std::uint64_t view, ViewFailure failure);
  void view_ended(ViewFailure failure);
  void pause_over();
  void recover();
  void give_up(ViewFailure failure);
  void renew_view();
  void stopped_answering();
  void probe_answered(std::uint64_t probe, bool ran);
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
  std::uint64_t views_made_ = 0;      // numbers the views; the last is made last
  std::uint64_t view_number_ = 0;     // of `view_`, or of the view it replaces
  ViewRecovery recovery_;
  ViewFailure ended_ = ViewFailure::RendererEnded;  // what the pending recovery answers
  bool renewing_ = false;                           // a new view is being made
  bool ended_while_renewing_ = false;
  bool unresponsive_ = false;  // reported as not answering
  std::uint64_t probes_ = 0;   // numbers the probes; an older one's answer is stale
  bool probing_ = false;       // a probe waits for the page
  PostToLoop post_;
  PageChannel channel_;
  bool silent_ = false;  // reports nothing: the object is going away
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with the object
  POINT position_{LONG_MIN, LONG_MIN};
  SIZE size_{-1, -1};
};

}  // namespace trellis::win32
