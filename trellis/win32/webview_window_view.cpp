// The web view's life inside its window: what it reports, its visibility,
// and a new view when a process behind it fails.
#include <cstdio>

#include "trellis/win32/app_address.h"
#include "trellis/win32/webview_window.h"

namespace trellis::win32 {
namespace {

constexpr const char* kRendererEnded = "the page's renderer process ended; the page was reloaded";
constexpr const char* kRendererUnresponsive =
    "the page's renderer process stopped answering; the page was reloaded";
constexpr const char* kBrowserEnded = "the browser process ended; a new web view was created";
constexpr const char* kNoEngine = "the application's web views are gone";

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> WebviewWindow::new_view() {
  auto engine = engine_.lock();
  if (!engine) return std::unexpected(kNoEngine);
  return engine->create(hwnd_, data_folder_, init_script_, view_events());
}

void WebviewWindow::install_view(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  view_visible_.reset();
  channel_.attach(view_.get());
  fit_view();
  sync_view_visibility();
}

WebViewEvents WebviewWindow::view_events() {
  // The view is owned by this window and reports only while it lives.
  WebViewEvents events;
  events.message = [this](const std::string& source, const std::string& text) {
    channel_.message(source, text);
  };
  events.document_changed = [this] {
    channel_.document_changed();
    if (view_) address_ = view_->source();  // where a new view would go
  };
  events.new_window = [this](const std::string& url, const NewWindowFeatures& features) {
    auto host = host_.lock();
    return host && host->new_window(label_, url, features) == NewWindowResponse::Allow;
  };
  events.resource = [this](const std::string& url) -> std::optional<ServedAsset> {
    auto host = host_.lock();
    if (!host) return std::nullopt;
    return app_request(url, *host);
  };
  events.process_failed = [this](ViewFailure failure) { view_failed(failure); };
  return events;
}

void WebviewWindow::view_failed(ViewFailure failure) {
  if (!view_ || hwnd_ == nullptr) return;
  switch (failure) {
    case ViewFailure::RendererEnded:
    case ViewFailure::RendererUnresponsive:
      view_->reload();
      report({WindowEvent::Kind::WebviewRecovered, 0, 0, false,
              failure == ViewFailure::RendererEnded ? kRendererEnded : kRendererUnresponsive});
      return;
    case ViewFailure::BrowserEnded:
      // The view is dead. Making another pumps messages, which must not
      // happen inside the dead view's own event.
      if (!renewing_) renewing_ = ::PostMessageW(hwnd_, kRenewView, 0, 0) != 0;
      return;
  }
}

void WebviewWindow::renew_view() {
  renewing_ = false;
  channel_.attach(nullptr);
  channel_.document_changed();  // answers for the dead view's page go nowhere
  view_.reset();
  const std::weak_ptr<bool> alive = alive_;
  auto view = new_view();
  // The window may have gone while the view was being made.
  if (alive.expired() || hwnd_ == nullptr) return;
  std::expected<void, std::string> shown;
  if (view) {
    install_view(std::move(*view));
    shown = view_->navigate(address_);
  } else {
    shown = std::unexpected(view.error());
  }
  if (!shown) {
    // Left without a page: the window still closes as ever.
    std::fprintf(stderr, "trellis: window %s has no web view after its browser process ended: %s\n",
                 label_.c_str(), shown.error().c_str());
    std::fflush(stderr);
    return;
  }
  report({WindowEvent::Kind::WebviewRecovered, 0, 0, false, kBrowserEnded});
}

void WebviewWindow::fit_view() {
  if (!view_) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  view_->set_bounds(client);
}

// The view shows only while its window does: a hidden or minimised window
// keeps a hidden view, which the engine lets rest.
void WebviewWindow::sync_view_visibility() {
  if (!view_ || hwnd_ == nullptr) return;
  const bool visible = ::IsWindowVisible(hwnd_) && !::IsIconic(hwnd_);
  if (view_visible_ == visible) return;
  view_visible_ = visible;
  view_->set_visible(visible);
}

}  // namespace trellis::win32
