/*
 * Connects the page's script messages to the host. register_page_bridge registers a message
 * handler with reply and connects message_cb. message_cb turns each message into a string body and
 * hands it to host->page_message along with a callback. That callback holds a shared PendingReply,
 * which keeps the reply, its JS context and a weak view reference alive until the host answers,
 * whenever that is.
 */
#include "trellis/gtk/gtk_page_bridge.h"

#include <fmt/format.h>

#include "trellis/bridge.h"

namespace trellis {
namespace {

// Keeps what an answer needs until it is given; the webview is only weakly
// referenced, so an answer for a page that is gone is dropped.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  GWeakRef view;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, WebKitWebView* v)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {
    g_weak_ref_init(&view, v);
  }
  ~PendingReply() {
    g_weak_ref_clear(&view);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
  }
  void answer(bool ok, const nlohmann::json& value) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&view));
    // The webview is gone, so the reply is dropped without an answer.
    if (!alive) return;
    g_object_unref(alive);
    // The page receives one JSON string, such as {"ok":true,"value":3}.
    const std::string text = nlohmann::json{{"ok", ok}, {"value", value}}.dump();
    JSCValue* result = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  }
};

gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* window = static_cast<GtkWebviewWindow*>(data);
  auto host = window->host();
  if (!host) return FALSE;
  char* text = jsc_value_to_string(message);
  std::string body = text ? text : "";
  g_free(text);
  auto pending =
      std::make_shared<PendingReply>(reply, jsc_value_get_context(message), window->webview());
  host->page_message(
      window->label(), window->url(), body,
      [pending](bool ok, const nlohmann::json& value) { pending->answer(ok, value); });
  // TRUE tells WebKit the reply will come later, through pending.
  return TRUE;
}

}  // namespace

void register_page_bridge(GtkWebviewWindow* window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      window->content(), kBridgeHandlerName, nullptr);
  const std::string signal =
      fmt::format("script-message-with-reply-received::{}", kBridgeHandlerName);
  g_signal_connect(window->content(), signal.c_str(), G_CALLBACK(message_cb), window);
}

}  // namespace trellis
