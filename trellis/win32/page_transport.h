// The command bridge over chrome.webview. WebView2's messages carry no
// answer, so the page's transport numbers its requests and the answers come
// back as messages naming the request; each document has a channel of its
// own, so an answer never reaches a later document that reused the number.
// No system calls: the Linux build tests the script with Node.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trellis::win32 {

// The transport script for the bridge (see Backend::page_transport).
std::string chrome_webview_transport();

// Runs `script` in the top document only, as the bridge must.
std::string top_document_only(const std::string& script);

struct PageRequest {
  std::string channel;
  std::uint64_t id = 0;
  std::string body;  // the bridge's own message text
};

// Nothing when `text` is not a request of the transport.
std::optional<PageRequest> decode_page_request(const std::string& text);

// The message answering `request` (JSON text).
std::string encode_page_reply(const PageRequest& request, bool ok, const nlohmann::json& value);

}  // namespace trellis::win32
