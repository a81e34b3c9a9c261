// One WebKitWebContext per data folder, each serving the app protocol.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "trellis/backend.h"

namespace trellis {

class WebContexts {
 public:
  explicit WebContexts(std::weak_ptr<BackendHost> host) : host_(std::move(host)) {}
  ~WebContexts();
  WebContexts(const WebContexts&) = delete;
  WebContexts& operator=(const WebContexts&) = delete;

  // The context keeping its website data (and cache) under `folder`; the
  // default context when none is given. Error: the folder cannot be made.
  std::expected<WebKitWebContext*, std::string> for_folder(
      const std::optional<std::filesystem::path>& folder);

  // Makes the context for `folder` now, without creating the folder, and
  // has it start a web process for a blank page in a view of no window, so
  // that the first webview in it waits for neither. Once per folder.
  void prepare(const std::optional<std::filesystem::path>& folder);

  // A window's webview has started its load: the views that warmed contexts
  // up have done their job and go (also one for another folder, which no
  // window would use).
  void window_built();

 private:
  WebKitWebContext* make(const std::optional<std::filesystem::path>& folder);
  std::weak_ptr<BackendHost> host_;
  // By folder, "" for the default.
  std::map<std::string, WebKitWebContext*> contexts_;
  std::map<std::string, WebKitWebView*> warm_views_;
};

}  // namespace trellis
