/*
 * Serves embedded pages from an AssetProvider. A request path is first made absolute, and a folder
 * path is completed to its "index.html". The content type is then taken from the file extension
 * through a fixed table, and any extension not in the table falls back to
 * "application/octet-stream".
 */
#include "trellis/assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace trellis {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kContentTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
}};

}  // namespace

std::string content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // The extension is lowered first, so "LOGO.PNG" gives "image/png".
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [known, type] : kContentTypes)
    if (known == ext) return std::string(type);
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view path) {
  // An empty path becomes "/", which in turn becomes "/index.html".
  std::string name(path.empty() ? "/" : path);
  // A relative path gains a leading slash: "app.js" is looked up as "/app.js".
  if (name.front() != '/') name.insert(name.begin(), '/');
  if (name.back() == '/') name += "index.html";
  auto bytes = assets.get(name);
  // When the provider has no such name, nothing is served.
  if (!bytes) return std::nullopt;
  return ServedAsset{std::move(*bytes), content_type_for(name)};
}

}  // namespace trellis
