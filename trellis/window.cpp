/*
 * Implements the public window handle and the window builder on top of shared WindowCore and
 * AppCore state. Each Window operation moves to the main thread through run_on_main_sync and
 * touches core->native only there. An expired application, or a native window that has already
 * been cleared, yields the "no longer exists" error. A task the run loop refused yields the "run
 * loop has ended" error. WebviewWindowBuilder collects its settings into a Spec, and build()
 * passes the Spec to AppCore::create_window on the main thread.
 */
#include "trellis/window.h"

#include <stdexcept>

#include "trellis/app.h"
#include "trellis/app_core.h"

namespace trellis {
namespace {

constexpr const char* kGone = "the window no longer exists";
constexpr const char* kLoopEnded = "the application's run loop has ended";

// Runs one operation of the native window on the main thread.
std::expected<void, std::string> on_native(
    const std::shared_ptr<WindowCore>& window,
    std::expected<void, std::string> (BackendWindow::*op)()) {
  // The core holds the application only weakly, so once the application is gone every operation
  // through on_native fails with kGone.
  auto app = window->app.lock();
  if (!app) return std::unexpected(kGone);
  // Starts as kGone, so a task that finds native already cleared reports the window as gone rather
  // than as a success.
  std::expected<void, std::string> result = std::unexpected(kGone);
  // The lambda writes result by reference, which presumes run_on_main_sync has finished the task
  // by the time it returns.
  const bool ran = app->run_on_main_sync([&] {
    if (window->native) result = ((*window->native).*op)();
  });
  // A false return means the task never ran, so result would still hold kGone; the ended loop is
  // reported instead.
  if (!ran) return std::unexpected(kLoopEnded);
  return result;
}

}  // namespace

Window::Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

const std::string& Window::label() const { return core_->label; }

AppHandle Window::app() const {
  auto app = core_->app.lock();
  // Unlike the operations that return expected, this throws, because an AppHandle cannot be made
  // without an application.
  if (!app) throw std::logic_error("the window's application no longer exists");
  return AppHandle(app);
}

std::expected<void, std::string> Window::unminimize() const {
  return on_native(core_, &BackendWindow::unminimize);
}
std::expected<void, std::string> Window::show() const {
  return on_native(core_, &BackendWindow::show);
}
std::expected<void, std::string> Window::hide() const {
  return on_native(core_, &BackendWindow::hide);
}
std::expected<void, std::string> Window::set_focus() const {
  return on_native(core_, &BackendWindow::set_focus);
}
std::expected<void, std::string> Window::close() const {
  return on_native(core_, &BackendWindow::close);
}

std::string Window::url() const {
  // Stays empty when the application is gone, the loop refuses the task or native is cleared, and
  // callers cannot tell these cases from an empty address.
  std::string url;
  if (auto app = core_->app.lock())
    app->run_on_main_sync([&] {
      if (core_->native) url = core_->native->url();
    });
  return url;
}

WebviewWindowBuilder::WebviewWindowBuilder(const AppHandle& app, std::string label,
                                           std::string external_url)
    : app_(app.core_ptr()) {
  spec_.label = std::move(label);
  spec_.url = std::move(external_url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  spec_.inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = LogicalSize{width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::center() {
  spec_.center = true;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHandler handler) {
  spec_.on_new_window = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::data_directory(std::filesystem::path dir) {
  spec_.data_directory = std::move(dir);
  return *this;
}

std::expected<Window, std::string> WebviewWindowBuilder::build() {
  auto app = std::static_pointer_cast<AppCore>(app_);
  // The return value of run_on_main_sync is ignored here; if the task does not run, result keeps
  // this kLoopEnded error.
  std::expected<Window, std::string> result = std::unexpected(kLoopEnded);
  // Errors from create_window, such as a label already in use, pass through unchanged.
  app->run_on_main_sync([&] { result = app->create_window(spec_); });
  return result;
}

}  // namespace trellis
