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

  // Makes the context for `folder` now, so that the first webview in it
  // does not wait for that. Creates no folder: a webview made in the context
  // would, so none is made here.
  void prepare(const std::optional<std::filesystem::path>& folder);

 private:
  WebKitWebContext* make(const std::optional<std::filesystem::path>& folder);
  std::weak_ptr<BackendHost> host_;
  std::map<std::string, WebKitWebContext*> contexts_;  // by folder, "" for the default
};

}  // namespace trellis
