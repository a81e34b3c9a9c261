/*
 * Answers a request only when its scheme and host match the application's own address, asking the
 * host for the asset at its path.
 */
#include "trellis/win32/app_address.h"

#include "trellis/assets.h"
#include "trellis/url.h"

namespace trellis::win32 {

std::optional<ServedAsset> app_request(const std::string& url, BackendHost& host) {
  const auto parsed = Url::parse(url);
  const auto own = Url::parse(kAppProtocolAddress);
  if (!parsed || parsed->scheme() != own->scheme() || parsed->host() != own->host())
    return std::nullopt;
  // An address with no path asks for the root, "/".
  return host.asset(parsed->path().empty() ? "/" : parsed->path());
}

}  // namespace trellis::win32
