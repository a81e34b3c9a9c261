#include "trellis/app_core.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "trellis/assets.h"

namespace trellis {
namespace {

// Pages learn about a close request through this DOM event on `window`.
constexpr const char* kCloseRequestedScript =
    "window.dispatchEvent(new CustomEvent('trellis://close-requested'));";

// Signals its waiter when destroyed, whether or not the call ran: a loop that
// ends with the call still queued drops it and so releases the waiter.
struct SyncCall {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool ran = false;
};

struct SyncGuard {
  std::shared_ptr<SyncCall> call;
  ~SyncGuard() {
    if (!call) return;
    std::lock_guard lock(call->mutex);
    call->done = true;
    call->done_cv.notify_all();
  }
};

}  // namespace

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void AppCore::fatal(const std::string& message) {
  std::fprintf(stderr, "trellis: %s\n", message.c_str());
  end_process(101);
}

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(std::string(label));
  return it == windows.end() ? nullptr : it->second;
}

std::expected<Window, std::string> AppCore::create_window(const WebviewWindowBuilder::Spec& spec) {
  if (find_window(spec.label))
    return std::unexpected(fmt::format("a window with label `{}` already exists", spec.label));
  auto window = std::make_shared<WindowCore>();
  window->label = spec.label;
  window->app = weak_from_this();
  window->on_new_window = spec.on_new_window;
  {
    std::lock_guard lock(windows_mutex);
    windows.emplace(spec.label, window);
  }
  // The webview may report events while it is being made; the record is
  // already there to receive them.
  WindowSetup setup{init_script, invoke_key, context ? context->default_window_icon : std::nullopt};
  auto native = backend->create_window(spec, setup);
  if (!native) {
    std::lock_guard lock(windows_mutex);
    windows.erase(spec.label);
    return std::unexpected(native.error());
  }
  window->native = std::move(*native);
  return Window(window);
}

void AppCore::window_event(const std::string& label, const WindowEvent& event) {
  auto window = find_window(label);
  if (!window) return;
  if (event.kind == WindowEvent::Kind::CloseRequested && window->native) {
    window->native->evaluate_script(kCloseRequestedScript);
    // With nobody to decide, a close request closes; otherwise the listener does.
    if (window_listeners.empty()) (void)window->native->close();
  }
  if (event.kind == WindowEvent::Kind::Destroyed) {
    std::lock_guard lock(windows_mutex);
    windows.erase(label);
  }
  Window handle(window);
  for (auto& listener : window_listeners) listener(handle, event);
  emit(RunEvent{RunEvent::Kind::WindowEvent, std::nullopt, label, event});
  if (event.kind == WindowEvent::Kind::Destroyed) {
    // The native window is gone already; let the backend release it later,
    // outside the signal that reported the destruction.
    auto native = std::shared_ptr<BackendWindow>(std::move(window->native));
    backend->post([native] {});
  }
}

NewWindowResponse AppCore::new_window(const std::string& label, const std::string& url,
                                      const NewWindowFeatures& features) {
  auto parsed = Url::parse(url);
  if (!parsed) return NewWindowResponse::Deny;
  auto window = find_window(label);
  if (!window || !window->on_new_window) return NewWindowResponse::Allow;
  return window->on_new_window(*parsed, features);
}

std::optional<ServedAsset> AppCore::asset(const std::string& path) {
  if (!context || !context->assets) return std::nullopt;
  return serve_asset(*context->assets, path);
}

void AppCore::emit(const RunEvent& event) {
  if (run_event_hook) run_event_hook(AppHandle(shared_from_this()), event);
}

void AppCore::request_exit(int status) {
  if (backend) backend->exit_requested(status);
  auto self = shared_from_this();
  if (backend && backend->post([self, status] { self->on_exit_request(status); })) return;
  // The loop has ended and the main thread is ending the process; only it
  // may clean up.
  if (!ends_process || !backend || !backend->on_main_thread()) return;
  cleanup();
  end_process(status);
}

void AppCore::on_exit_request(int status) {
  if (exit_status) return;  // the first request decides
  emit(RunEvent{RunEvent::Kind::ExitRequested, status, {}, std::nullopt});
  exit_status = status;
  backend->quit();
}

void AppCore::on_ready() {
  if (setup_hook) {
    AppHandle handle(shared_from_this());
    if (auto done = setup_hook(handle); !done)
      fatal(fmt::format("error while running the setup hook: {}", done.error()));
  }
  emit(RunEvent{RunEvent::Kind::Ready, std::nullopt, {}, std::nullopt});
}

int AppCore::run_loop(RunEventHook on_event) {
  run_event_hook = std::move(on_event);
  backend->run([this] { on_ready(); });
  // Only a backend that gives up (the test backend's deadline) ends the loop
  // without an exit request.
  const int status = exit_status.value_or(-1);
  emit(RunEvent{RunEvent::Kind::Exit, status, {}, std::nullopt});
  cleanup();
  return status;
}

void AppCore::cleanup() {
  std::map<std::string, std::shared_ptr<WindowCore>> open;
  {
    std::lock_guard lock(windows_mutex);
    open.swap(windows);
  }
  for (auto& [label, window] : open) window->native.reset();
}

bool AppCore::run_on_main_sync(const std::function<void()>& f) {
  if (!backend) return false;
  if (backend->on_main_thread()) {
    f();
    return true;
  }
  auto call = std::make_shared<SyncCall>();
  auto guard = std::make_shared<SyncGuard>();
  guard->call = call;
  const bool posted = backend->post([call, guard, &f]() mutable {
    f();
    call->ran = true;
    guard.reset();
  });
  guard.reset();
  if (!posted) return false;
  std::unique_lock lock(call->mutex);
  call->done_cv.wait(lock, [&] { return call->done; });
  return call->ran;
}

}  // namespace trellis
