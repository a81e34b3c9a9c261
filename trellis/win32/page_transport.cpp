#include "trellis/win32/page_transport.h"

namespace trellis::win32 {

namespace {

// Everything the transport uses is taken before the page's own scripts run,
// so a page that replaces them sees neither the requests (nor the key inside
// them) nor the answers of other documents.
constexpr const char* kTransport = R"js(  const webview = window.chrome.webview;
  const send = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const encode = JSON.stringify, Waiting = Map, Answer = Promise;
  const channel = Array.prototype.map.call(crypto.getRandomValues(new Uint32Array(4)),
      function (n) { return n.toString(16); }).join("-");
  const waiting = new Waiting();
  let next = 0;
  listen("message", function (event) {
    const answer = event.data;
    if (!answer || answer.channel !== channel || !waiting.has(answer.id)) return;
    const settle = waiting.get(answer.id);
    waiting.delete(answer.id);
    settle(answer.reply);
  });
  const post = function (text) {
    return new Answer(function (settle) {
      const id = ++next;
      waiting.set(id, settle);
      send(encode({ channel: channel, id: id, body: text }));
    });
  };
)js";

}  // namespace

std::string chrome_webview_transport() { return kTransport; }

std::string top_document_only(const std::string& script) {
  return "if (window === window.top) {\n" + script + "\n}\n";
}

std::optional<PageRequest> decode_page_request(const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto channel = message.find("channel");
  const auto id = message.find("id");
  const auto body = message.find("body");
  if (channel == message.end() || !channel->is_string() || id == message.end() ||
      !id->is_number_unsigned() || body == message.end() || !body->is_string())
    return std::nullopt;
  return PageRequest{channel->get<std::string>(), id->get<std::uint64_t>(),
                     body->get<std::string>()};
}

std::string encode_page_reply(const PageRequest& request, bool ok, const nlohmann::json& value) {
  // The reply text is what the bridge script parses, as with WebKit.
  const std::string reply = nlohmann::json{{"ok", ok}, {"value", value}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json{{"channel", request.channel}, {"id", request.id}, {"reply", reply}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trellis::win32
