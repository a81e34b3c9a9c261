/*
 * Keeps one WebKitWebContext per data folder, keyed by the folder's path string, with "" for the
 * default context. Each context is made either ahead of time through prepare or on first use
 * through for_folder. Every context made registers the app protocol scheme, marked secure and
 * CORS-enabled; serve_request answers its requests from the host's assets. The scheme handler gets
 * its own heap copy of the weak host pointer, which drop_host frees when WebKit releases the
 * handler. The destructor drops the map's reference to each context.
 */
#include "trellis/gtk/gtk_web_context.h"

#include <fmt/format.h>

#include "trellis/assets.h"

namespace trellis {
namespace {

const std::string kScheme(kAppProtocolScheme);

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  // The host may be gone; then every request fails as not found.
  auto host = static_cast<std::weak_ptr<BackendHost>*>(data)->lock();
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is looked up as "/".
  auto asset = host ? host->asset(path ? path : "/") : std::nullopt;
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded file at %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  // g_bytes_new copies the asset's bytes, so the stream does not depend on the asset once this
  // call returns.
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   asset->content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void drop_host(gpointer data) { delete static_cast<std::weak_ptr<BackendHost>*>(data); }

// An absent folder and an empty path both map to the key "", so they share the default context.
std::string key_of(const std::optional<std::filesystem::path>& folder) {
  return folder ? folder->string() : std::string();
}

}  // namespace

WebContexts::~WebContexts() {
  for (auto& [folder, context] : contexts_) g_object_unref(context);
}

WebKitWebContext* WebContexts::make(const std::optional<std::filesystem::path>& folder) {
  WebKitWebContext* context;
  if (folder) {
    // Example: folder /x keeps website data in /x/data and its cache in /x/cache.
    const std::string data = (*folder / "data").string();
    const std::string cache = (*folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }
  webkit_web_context_register_uri_scheme(context, kScheme.c_str(), serve_request,
                                         new std::weak_ptr<BackendHost>(host_), drop_host);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());
  return context;
}

void WebContexts::prepare(const std::optional<std::filesystem::path>& folder) {
  const std::string key = key_of(folder);
  // A context already exists for this key, so a repeated prepare does nothing.
  if (contexts_.contains(key)) return;
  WebKitWebContext* context = make(folder);
  contexts_.emplace(key, context);
}

std::expected<WebKitWebContext*, std::string> WebContexts::for_folder(
    const std::optional<std::filesystem::path>& folder) {
  const std::string key = key_of(folder);
  // Made even when a prepared context exists: preparing creates no folder.
  if (folder) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
      return std::unexpected(fmt::format("failed to create the webview data folder {}: {}",
                                         folder->string(), error.message()));
  }
  // A context made earlier by prepare is reused here once its folder exists.
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
  WebKitWebContext* context = make(folder);
  contexts_.emplace(key, context);
  return context;
}

}  // namespace trellis
