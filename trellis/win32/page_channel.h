// One window's end of the command bridge over chrome.webview.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "trellis/backend.h"
#include "trellis/win32/page_transport.h"
#include "trellis/win32/webview.h"

namespace trellis::win32 {

// Hands work to the run loop, to run after the current event; false when
// the loop has ended and the work is dropped.
using PostToLoop = std::function<bool(std::function<void()> work)>;

// Hands one window's page requests to the host and posts the answers back to
// the document that asked, if it is still shown. Main thread.
class PageChannel {
 public:
  PageChannel(std::string label, std::weak_ptr<BackendHost> host, PostToLoop post);
  ~PageChannel();  // answers given later go nowhere
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // The view answers go to; null while there is none.
  void attach(WebView* view);
  // A message of the document shown now. The host hears of it from the run
  // loop, in the order the messages came, since a command may build a
  // window, which cannot be done inside the engine's event.
  void message(const std::string& source, const std::string& text);
  void document_changed();

 private:
  struct Target {
    WebView* view = nullptr;
    std::uint64_t document = 0;
  };
  std::string label_;
  std::weak_ptr<BackendHost> host_;
  PostToLoop post_;
  std::shared_ptr<Target> target_;
};

}  // namespace trellis::win32
