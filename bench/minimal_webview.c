/* The smallest GTK 3 + WebKitGTK 4.1 program that shows a page: one window,
 * one web view. Prints the wall-clock time in milliseconds since the epoch at
 * the point where the client writes "main window opened" (the window shown
 * and its page requested), then quits once the page has loaded.
 * Usage: minimal_webview URL   (startup.sh runs it beside the client) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void load_changed_cb(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
}

static gboolean give_up_cb(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  printf("%lld\n", (long long)(g_get_real_time() / 1000));
  fflush(stdout);
  g_timeout_add_seconds(10, give_up_cb, NULL);
  gtk_main();
  return 0;
}
