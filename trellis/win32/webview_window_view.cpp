// The web view's life inside its window: what it reports, its visibility,
// and the view brought back, a bounded number of times, when a process
// behind it ends. Whatever may reach the application runs on the run loop,
// after the engine's event: the engine delivers nothing while one of its
// events runs, so a window built inside one would wait for ever.
#include <cstdio>

#include "trellis/win32/app_address.h"
#include "trellis/win32/webview_window.h"

namespace trellis::win32 {
namespace {

constexpr const char* kRendererEnded = "the page's renderer process ended";
constexpr const char* kBrowserEnded = "the browser process ended";
constexpr const char* kReloaded = "; the page was reloaded";
constexpr const char* kRenewed = "; a new web view was created";
constexpr const char* kUnresponsive =
    "the page's renderer process does not answer; the page is kept as it is";
constexpr const char* kResponsive = "the page's renderer process answered";
constexpr const char* kNoEngine = "the application's web views are gone";
// Run once the page stops answering: it completes once the page answers.
constexpr const char* kProbe = "0";

const char* ended_text(ViewFailure failure) {
  return failure == ViewFailure::BrowserEnded ? kBrowserEnded : kRendererEnded;
}

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> WebviewWindow::new_view() {
  auto engine = engine_.lock();
  if (!engine) return std::unexpected(kNoEngine);
  return engine->create(hwnd_, data_folder_, init_script_, view_events(++views_made_));
}

void WebviewWindow::install_view(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  view_number_ = views_made_;
  view_visible_.reset();
  unresponsive_ = probing_ = false;
  ++probes_;
  channel_.attach(view_.get());
  fit_view();
  sync_view_visibility();
}

void WebviewWindow::later(std::function<void()> work) {
  (void)post_([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

WebViewEvents WebviewWindow::view_events(std::uint64_t view) {
  // The view is owned by this window and reports only while it lives.
  WebViewEvents events;
  events.message = [this](const std::string& source, const std::string& text) {
    channel_.message(source, text);
  };
  events.document_changed = [this] {
    channel_.document_changed();
    if (view_) address_ = view_->source();  // where a new view would go
  };
  events.new_window = [this](const std::string& url, const NewWindowFeatures& features,
                             std::function<void(bool)> answer) {
    later([this, url, features, answer = std::move(answer)] {
      auto host = host_.lock();
      answer(host && host->new_window(label_, url, features) == NewWindowResponse::Allow);
    });
  };
  events.resource = [this](const std::string& url) -> std::optional<ServedAsset> {
    auto host = host_.lock();
    if (!host) return std::nullopt;
    return app_request(url, *host);
  };
  events.process_failed = [this, view](ViewFailure failure) {
    // The view being made, or the one it replaces, failed meanwhile: the
    // view about to be installed may be dead as well, so another follows.
    if (renewing_ && failure != ViewFailure::RendererUnresponsive) {
      ended_while_renewing_ = true;
      return;
    }
    later([this, view, failure] { view_failed(view, failure); });
  };
  return events;
}

void WebviewWindow::view_failed(std::uint64_t view, ViewFailure failure) {
  // A view replaced since is no concern of the window any more.
  if (hwnd_ == nullptr || !view_ || view != view_number_) return;
  if (failure == ViewFailure::RendererUnresponsive)
    stopped_answering();
  else
    view_ended(failure);
}

void WebviewWindow::view_ended(ViewFailure failure) {
  // A page whose process ended no longer answers a probe.
  unresponsive_ = probing_ = false;
  ++probes_;
  const ViewRecovery::Step step = recovery_.ended(ViewRecovery::Clock::now());
  switch (step.action) {
    case ViewRecovery::Step::Action::Ignore:
      // On its way back: a reload no longer helps a view whose browser ended.
      if (failure == ViewFailure::BrowserEnded && !recovery_.given_up()) ended_ = failure;
      return;
    case ViewRecovery::Step::Action::GiveUp:
      give_up(failure);
      return;
    case ViewRecovery::Step::Action::Recover:
      ended_ = failure;
      // The pause is the run loop's: nothing waits meanwhile.
      if (step.pause.count() == 0 ||
          ::SetTimer(hwnd_, kRecoveryTimer, static_cast<UINT>(step.pause.count()), nullptr) == 0)
        recover();
      return;
  }
}

void WebviewWindow::pause_over() {
  ::KillTimer(hwnd_, kRecoveryTimer);
  // The timer may fire inside another window's wait for its view.
  later([this] { recover(); });
}

void WebviewWindow::recover() {
  if (hwnd_ == nullptr) return;  // destroyed during the pause
  if (ended_ == ViewFailure::BrowserEnded) {
    renew_view();
    return;
  }
  recovery_.recovered();
  if (!view_) return;
  if (auto reloaded = view_->reload(); !reloaded) {
    report({WindowEvent::Kind::WebviewLost, 0, 0, false,
            std::string(kRendererEnded) + "; " + reloaded.error()});
    return;
  }
  report(
      {WindowEvent::Kind::WebviewRecovered, 0, 0, false, std::string(kRendererEnded) + kReloaded});
}

void WebviewWindow::give_up(ViewFailure failure) {
  if (failure == ViewFailure::BrowserEnded) {
    // A dead view answers nothing; the window goes on without one.
    channel_.attach(nullptr);
    channel_.document_changed();
    view_.reset();
  }
  report({WindowEvent::Kind::WebviewLost, 0, 0, false,
          ViewRecovery::give_up_detail(ended_text(failure))});
}

void WebviewWindow::renew_view() {
  renewing_ = true;
  ended_while_renewing_ = false;
  channel_.attach(nullptr);
  channel_.document_changed();  // answers for the dead view's page go nowhere
  view_.reset();
  const std::weak_ptr<bool> alive = alive_;
  auto view = new_view();
  // The window may have gone while the view was being made.
  if (alive.expired()) return;
  renewing_ = false;
  recovery_.recovered();
  if (hwnd_ == nullptr) return;
  // The application is ending: the window goes with it, nothing is amiss.
  if (!view && view.error() == kRunLoopEnding) return;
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
  report({WindowEvent::Kind::WebviewRecovered, 0, 0, false, std::string(kBrowserEnded) + kRenewed});
  if (alive.expired() || hwnd_ == nullptr) return;
  if (std::exchange(ended_while_renewing_, false)) view_ended(ViewFailure::BrowserEnded);
}

void WebviewWindow::stopped_answering() {
  if (!unresponsive_) {
    unresponsive_ = true;
    const std::weak_ptr<bool> alive = alive_;
    report({WindowEvent::Kind::WebviewUnresponsive, 0, 0, false, kUnresponsive});
    if (alive.expired() || !view_) return;
  }
  if (probing_) return;
  const std::uint64_t probe = ++probes_;
  auto started =
      view_->execute_script(kProbe, [this, alive = std::weak_ptr<bool>(alive_), probe](bool ran) {
        if (!alive.expired()) later([this, probe, ran] { probe_answered(probe, ran); });
      });
  // A probe the view refused is tried again at the next report.
  probing_ = started.has_value();
}

void WebviewWindow::probe_answered(std::uint64_t probe, bool ran) {
  if (probe != probes_) return;
  probing_ = false;
  if (!ran || !unresponsive_) return;
  unresponsive_ = false;
  report({WindowEvent::Kind::WebviewResponsive, 0, 0, false, kResponsive});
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
