/*
 * Builds and drives one GtkWindow holding a WebKitWebView. The constructor creates a content
 * manager with the init script and a view in the given context. It then sets the window's title,
 * geometry and icon, connects the signal callbacks and the page bridge, shows the window and loads
 * the URL. Signal handlers on the window, view and content manager use this object as their data.
 * Once GTK destroys the window, destroyed_ turns the public calls into no-ops, empty results or
 * errors. When the web process ends on its own, ViewRecovery decides whether a reload is scheduled
 * on the main loop or the view is reported lost.
 */
#include "trellis/gtk/gtk_window.h"

#include <gtk/gtk.h>

#include "trellis/gtk/gtk_page_bridge.h"
#include "trellis/gtk/gtk_signals.h"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace trellis {
namespace {

constexpr const char* kGone = "the window has been destroyed";
constexpr const char* kNotAnswering = "the web process did not answer in time";
constexpr const char* kAnswering = "the web process answered";

void apply_icon(GtkWindow* window, const Image& icon) {
  // Skips an icon with a zero side or with fewer bytes than width × height × 4; a 16×16 icon, for
  // example, needs 1024.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < 4ull * icon.width * icon.height)
    return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // The pixbuf reads the GBytes as RGBA with alpha, 8 bits per channel and a stride of width × 4,
  // matching Image's packed layout.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

void apply_geometry(GtkWindow* window, const WebviewWindowBuilder::Spec& spec) {
  if (spec.inner_size)
    gtk_window_set_default_size(window, static_cast<int>(spec.inner_size->width),
                                static_cast<int>(spec.inner_size->height));
  if (spec.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(spec.min_inner_size->width);
    hints.min_height = static_cast<int>(spec.min_inner_size->height);
    // GDK_HINT_MIN_SIZE makes GTK read only min_width and min_height from hints.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// Focus requests from another process need a real timestamp, or a window
// manager with focus-stealing prevention ignores them.
guint32 present_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // Under X11 the server time is fetched; other backends fall back to GDK_CURRENT_TIME.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

GtkWebviewWindow::GtkWebviewWindow(const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
                                   WebKitWebContext* context, std::weak_ptr<BackendHost> host)
    : label_(spec.label), host_(std::move(host)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(setup.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The view takes its own reference to content, so the local one is dropped next while content_
  // keeps pointing at the manager the view holds.
  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, nullptr));
  g_object_unref(content);
  content_ = content;
  WebKitSettings* settings = webkit_web_view_get_settings(webview_);
  // New-window requests all go to the handler, which decides; none is
  // swallowed beforehand for lacking a user gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The extra reference keeps window_ valid after GTK destroys the window, until the destructor
  // unrefs it.
  g_object_ref(window_);
  gtk_window_set_title(window_, spec.title.c_str());
  apply_geometry(window_, spec);
  if (setup.icon) apply_icon(window_, *setup.icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  // Handlers are connected before the window is shown and loaded, so the first configure and focus
  // events already reach the host.
  connect_window_signals(this);
  register_page_bridge(this);
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(webview_, spec.url.c_str());
}

GtkWebviewWindow::~GtkWebviewWindow() {
  // A pending reload would otherwise call reload_cb on a freed object.
  if (reload_source_ != 0) g_source_remove(reload_source_);
  g_signal_handlers_disconnect_by_data(window_, this);
  // GTK has not destroyed the window yet. The window's handlers are already gone, so destroy_cb
  // will not run, and the view and content handlers are cut here so that no callback reaches this
  // object during teardown.
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(webview_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  g_object_unref(window_);
}

// Runs from destroy_cb; a pending reload is cancelled so that it never reloads a view being torn
// down.
void GtkWebviewWindow::mark_destroyed() {
  destroyed_ = true;
  if (reload_source_ != 0) g_source_remove(reload_source_);
  reload_source_ = 0;
}

void GtkWebviewWindow::report(const WindowEvent& event) {
  if (auto host = host_.lock()) host->window_event(label_, event);
}

void GtkWebviewWindow::web_process_ended(const std::string& ended) {
  // gtk_widget_in_destruction covers the span before destroy_cb has run.
  if (destroyed_ || gtk_widget_in_destruction(GTK_WIDGET(window_))) return;
  // recovery_ turns this end, timed now, into one step: reload after a pause, give up, or ignore.
  const auto step = recovery_.ended(ViewRecovery::Clock::now());
  switch (step.action) {
    case ViewRecovery::Step::Action::Recover:
      // Even the first reload waits for the main loop: WebKit is still
      // inside its report of the end.
      reload_detail_ = ended + "; the page was reloaded";
      // pause.count() is passed to g_timeout_add as milliseconds. The source id is kept so that
      // mark_destroyed and the destructor can cancel the reload.
      reload_source_ = g_timeout_add(static_cast<guint>(step.pause.count()), reload_cb, this);
      return;
    case ViewRecovery::Step::Action::GiveUp:
      report({WindowEvent::Kind::WebviewLost, 0, 0, false, ViewRecovery::give_up_detail(ended)});
      return;
    case ViewRecovery::Step::Action::Ignore:
      return;
  }
}

void GtkWebviewWindow::responsiveness_changed(bool responsive) {
  // A busy page keeps its state: it is left to finish, or to the user.
  if (destroyed_ || responsive != unresponsive_) return;
  unresponsive_ = !responsive;
  report(
      {responsive ? WindowEvent::Kind::WebviewResponsive : WindowEvent::Kind::WebviewUnresponsive,
       0, 0, false, responsive ? kAnswering : kNotAnswering});
}

gboolean GtkWebviewWindow::reload_cb(gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // Cleared first, since returning G_SOURCE_REMOVE removes the source and it must not be removed
  // again.
  self->reload_source_ = 0;
  self->recovery_.recovered();
  // Starts a new web process for the page.
  webkit_web_view_reload(self->webview_);
  // Last: a listener may close the window.
  self->report({WindowEvent::Kind::WebviewRecovered, 0, 0, false, self->reload_detail_});
  return G_SOURCE_REMOVE;
}

std::expected<void, std::string> GtkWebviewWindow::unminimize() {
  if (destroyed_) return std::unexpected(kGone);
  gtk_window_deiconify(window_);
  return {};
}

std::expected<void, std::string> GtkWebviewWindow::show() {
  if (destroyed_) return std::unexpected(kGone);
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> GtkWebviewWindow::hide() {
  if (destroyed_) return std::unexpected(kGone);
  gtk_widget_hide(GTK_WIDGET(window_));
  // The main thread may be busy for a while next; the display hears it now.
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
  return {};
}

std::expected<void, std::string> GtkWebviewWindow::set_focus() {
  if (destroyed_) return std::unexpected(kGone);
  gtk_window_present_with_time(window_, present_time(GTK_WIDGET(window_)));
  return {};
}

std::expected<void, std::string> GtkWebviewWindow::close() {
  if (destroyed_) return std::unexpected(kGone);
  // Destroying runs destroy_cb, which sets destroyed_ and reports Destroyed, after which the core
  // may release this object.
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

std::string GtkWebviewWindow::url() const {
  // A destroyed window reports an empty address.
  if (destroyed_) return {};
  const char* uri = webkit_web_view_get_uri(webview_);
  return uri ? uri : "";
}

void GtkWebviewWindow::evaluate_script(const std::string& script) {
  if (destroyed_) return;
  // No callback is given, so the script's result and any error it raises are not seen.
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::expected<std::unique_ptr<BackendWindow>, std::string> make_gtk_window(
    const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup, WebKitWebContext* context,
    std::weak_ptr<BackendHost> host) {
  // The window is built directly, so this always returns a window.
  return std::make_unique<GtkWebviewWindow>(spec, setup, context, std::move(host));
}

}  // namespace trellis
