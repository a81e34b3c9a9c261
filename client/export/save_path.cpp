#include "client/export/save_path.h"

#include <algorithm>

#include "os/path_text.h"
#include "trellis/url.h"
#include "trellis/url/encode.h"

namespace norva::client {

namespace {

using trellis::url_detail::is_ascii_alpha;

// "/C:" followed by "/" or nothing.
bool starts_with_drive(std::string_view path) {
  return path.size() >= 3 && is_ascii_alpha(path[1]) && path[2] == ':' &&
         (path.size() == 3 || path[3] == '/');
}

}  // namespace

std::optional<std::string> posix_path_of_file_url(std::string_view text) {
  auto url = trellis::Url::parse(text);
  // The parser writes the host "localhost" of a file URL as the empty host.
  if (!url || url->scheme() != "file" || (url->host() && !url->host()->empty())) return {};
  std::string path = trellis::url_detail::percent_decode(url->path());
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return {};
  return path;
}

std::optional<std::string> windows_path_of_file_url(std::string_view url) {
  auto path = posix_path_of_file_url(url);  // "/C:/Users/a b", then made a drive path
  if (!path || !starts_with_drive(*path) || trellis::url_detail::to_valid_utf8(*path) != *path)
    return {};
  path->erase(0, 1);
  if (path->size() == 2) *path += '/';  // "C:" alone names the drive's current folder
  std::ranges::replace(*path, '/', '\\');
  return path;
}

std::optional<std::filesystem::path> path_of_file_url(std::string_view url) {
#ifdef _WIN32
  auto path = windows_path_of_file_url(url);
#else
  auto path = posix_path_of_file_url(url);
#endif
  if (!path) return {};
  return os::path_from_utf8(*path);
}

}  // namespace norva::client
