#include "trellis/app_core.h"

#include <fmt/format.h>

#include "trellis/assets.h"

namespace trellis {
namespace {

// Pages learn about a close request through this DOM event on `window`.
constexpr const char* kCloseRequestedScript =
    "window.dispatchEvent(new CustomEvent('trellis://close-requested'));";

}  // namespace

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
  const bool close_request = event.kind == WindowEvent::Kind::CloseRequested;
  if (close_request && window->native) window->native->evaluate_script(kCloseRequestedScript);
  if (event.kind == WindowEvent::Kind::Destroyed) {
    std::lock_guard lock(windows_mutex);
    windows.erase(label);
  }
  Window handle(window);
  for (auto& listener : window_listeners) listener(handle, event);
  emit(RunEvent{RunEvent::Kind::WindowEvent, std::nullopt, label, event});
  // With nobody to decide, a close request closes; otherwise the listener does.
  if (close_request && window_listeners.empty() && window->native) (void)window->native->close();
  if (event.kind == WindowEvent::Kind::Destroyed) {
    // The native window is gone already; let the backend release it later,
    // outside the signal that reported the destruction.
    auto native = std::shared_ptr<BackendWindow>(std::move(window->native));
    backend->post([native] {});
  }
}

NewWindowResponse AppCore::new_window(const std::string& label, const std::string& url,
                                      const NewWindowFeatures& features) {
  // A page that opens a window without an address (window.open()) asks for
  // the blank page; the webview reports no address at all.
  auto parsed = Url::parse(url.empty() ? std::string("about:blank") : url);
  if (!parsed) return NewWindowResponse::Deny;
  auto window = find_window(label);
  if (!window || !window->on_new_window) return NewWindowResponse::Allow;
  return window->on_new_window(*parsed, features);
}

std::string AppCore::application_id() const {
  return context ? context->settings.identifier : std::string();
}

std::optional<ServedAsset> AppCore::asset(const std::string& path) {
  if (!context || !context->assets) return std::nullopt;
  return serve_asset(*context->assets, path);
}

void AppCore::release_held_handles() {
  decltype(state) held_state;
  {
    std::lock_guard lock(state_mutex);
    held_state.swap(state);
  }
  {
    std::lock_guard lock(windows_mutex);
    for (auto& [label, window] : windows) window->on_new_window = nullptr;
  }
  auto held_plugins = std::move(plugins);
  command_handler = nullptr;
  setup_hook = nullptr;
  window_listeners.clear();
  run_event_hook = nullptr;
  // The values go here, outside the locks; the App still holds this record.
}

void AppCore::emit(const RunEvent& event) {
  if (run_event_hook) run_event_hook(AppHandle(shared_from_this()), event);
}

}  // namespace trellis
