#include "trellis/gtk/gtk_signals.h"

#include <gtk/gtk.h>

#include <string>

namespace trellis {
namespace {

gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebviewWindow*>(data)->report({WindowEvent::Kind::CloseRequested});
  return TRUE;  // the core decides whether the window closes
}

void destroy_cb(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWebviewWindow*>(data);
  window->mark_destroyed();
  g_signal_handlers_disconnect_by_data(window->webview(), window);
  g_signal_handlers_disconnect_by_data(window->content(), window);
  // Last: the core may release this object once it has heard of the end.
  window->report({WindowEvent::Kind::Destroyed});
}

gboolean configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<GtkWebviewWindow*>(data);
  const bool moved = event->x != window->x || event->y != window->y;
  const bool resized = event->width != window->width || event->height != window->height;
  window->x = event->x;
  window->y = event->y;
  window->width = event->width;
  window->height = event->height;
  if (moved) window->report({WindowEvent::Kind::Moved, event->x, event->y});
  if (resized) window->report({WindowEvent::Kind::Resized, event->width, event->height});
  return FALSE;
}

gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebviewWindow*>(data)->report({WindowEvent::Kind::Focused, 0, 0, true});
  return FALSE;
}

gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebviewWindow*>(data)->report({WindowEvent::Kind::Focused, 0, 0, false});
  return FALSE;
}

void popup_close_cb(WebKitWebView*, gpointer popup_window) {
  gtk_widget_destroy(GTK_WIDGET(popup_window));
}

// A new window the handler allowed: a plain window showing the address. It
// is not tied to its opener: a related webview would share the opener's
// content manager, so the popup would get the bridge and its calls would pass
// as the opener's.
void open_popup(WebKitWebView* opener, const char* uri) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            webkit_web_view_get_context(opener),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(popup), 800, 600);
  gtk_container_add(GTK_CONTAINER(popup), view);
  g_signal_connect_object(view, "close", G_CALLBACK(popup_close_cb), popup,
                          static_cast<GConnectFlags>(0));
  gtk_widget_show_all(popup);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
}

GtkWidget* create_cb(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* window = static_cast<GtkWebviewWindow*>(data);
  auto host = window->host();
  if (!host) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const auto answer = host->new_window(window->label(), uri ? uri : "", NewWindowFeatures{});
  if (answer == NewWindowResponse::Allow && uri) open_popup(view, uri);
  return nullptr;  // WebKit itself opens nothing
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the application";
  }
  return "ended";
}

// Without a web process the view stays blank for good; the window brings it
// back. A window being destroyed has disconnected this handler already.
void web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The application ended the process itself and decides what follows.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<GtkWebviewWindow*>(data)->web_process_ended(std::string("the web process ended (") +
                                                          termination_text(reason) + ")");
}

void responsive_cb(GObject* view, GParamSpec*, gpointer data) {
  static_cast<GtkWebviewWindow*>(data)->responsiveness_changed(
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)));
}

}  // namespace

void connect_window_signals(GtkWebviewWindow* window) {
  GtkWindow* gtk = window->gtk_window();
  g_signal_connect(gtk, "delete-event", G_CALLBACK(delete_event_cb), window);
  g_signal_connect(gtk, "destroy", G_CALLBACK(destroy_cb), window);
  g_signal_connect(gtk, "configure-event", G_CALLBACK(configure_cb), window);
  g_signal_connect(gtk, "focus-in-event", G_CALLBACK(focus_in_cb), window);
  g_signal_connect(gtk, "focus-out-event", G_CALLBACK(focus_out_cb), window);
  g_signal_connect(window->webview(), "create", G_CALLBACK(create_cb), window);
  g_signal_connect(window->webview(), "web-process-terminated",
                   G_CALLBACK(web_process_terminated_cb), window);
  g_signal_connect(window->webview(), "notify::is-web-process-responsive",
                   G_CALLBACK(responsive_cb), window);
}

}  // namespace trellis
