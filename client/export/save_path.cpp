#include "client/export/save_path.h"

#include "trellis/url.h"
#include "trellis/url/encode.h"

namespace norva::client {

std::optional<std::filesystem::path> path_of_file_url(std::string_view text) {
  auto url = trellis::Url::parse(text);
  // The parser writes the host "localhost" of a file URL as the empty host.
  if (!url || url->scheme() != "file" || (url->host() && !url->host()->empty())) return {};
  std::string path = trellis::url_detail::percent_decode(url->path());
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return {};
  return std::filesystem::path(std::move(path));
}

}  // namespace norva::client
