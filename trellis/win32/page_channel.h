// One window's end of the command bridge over chrome.webview.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "trellis/backend.h"
#include "trellis/win32/page_transport.h"
#include "trellis/win32/webview.h"

namespace trellis::win32 {

// Hands one window's page requests to the host and posts the answers back to
// the document that asked, if it is still shown. Main thread.
class PageChannel {
 public:
  PageChannel(std::string label, std::weak_ptr<BackendHost> host);
  ~PageChannel();  // answers given later go nowhere
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // The view answers go to; null while there is none.
  void attach(WebView* view);
  void message(const std::string& source, const std::string& text);
  void document_changed();

 private:
  struct Target {
    WebView* view = nullptr;
    std::uint64_t document = 0;
  };
  std::string label_;
  std::weak_ptr<BackendHost> host_;
  std::shared_ptr<Target> target_;
};

}  // namespace trellis::win32
