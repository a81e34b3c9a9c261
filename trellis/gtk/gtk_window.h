// A GtkWindow holding one WebKitWebView: the backend's window.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>

#include "trellis/backend.h"
#include "trellis/view_recovery.h"

namespace trellis {

class GtkWebviewWindow final : public BackendWindow {
 public:
  GtkWebviewWindow(const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
                   WebKitWebContext* context, std::weak_ptr<BackendHost> host);
  ~GtkWebviewWindow() override;

  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> close() override;
  std::string url() const override;
  void evaluate_script(const std::string& script) override;

  // For the signal callbacks of this window.
  const std::string& label() const { return label_; }
  std::shared_ptr<BackendHost> host() const { return host_.lock(); }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  WebKitUserContentManager* content() const { return content_; }
  // The window is being destroyed: nothing more is done for its view.
  void mark_destroyed();
  void report(const WindowEvent& event);
  // The view's web process ended by itself; `ended` says how, as in "the
  // web process ended (crashed)". The page is reloaded after a pause that
  // grows with each end in a row, until too many ends in a row leave it be.
  void web_process_ended(const std::string& ended);
  // The page stopped answering, or answers again; reported once each way.
  void responsiveness_changed(bool responsive);
  // Last reported position and size, to tell moves from resizes.
  int x = G_MININT, y = G_MININT, width = -1, height = -1;

 private:
  std::string label_;
  std::weak_ptr<BackendHost> host_;
  GtkWindow* window_ = nullptr;  // referenced while this object lives
  WebKitWebView* webview_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool destroyed_ = false;
  ViewRecovery recovery_;
  guint reload_source_ = 0;    // the pending reload, tied to this object
  std::string reload_detail_;  // what the pending reload reports
  bool unresponsive_ = false;

  static gboolean reload_cb(gpointer data);
};

// Creates, shows and starts loading the window on the main thread.
std::expected<std::unique_ptr<BackendWindow>, std::string> make_gtk_window(
    const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup, WebKitWebContext* context,
    std::weak_ptr<BackendHost> host);

}  // namespace trellis
