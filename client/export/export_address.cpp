#include "client/export/export_address.h"

#include <algorithm>
#include <string_view>

namespace norva::client {

namespace {
constexpr std::string_view kLoopbackHosts[] = {"127.0.0.1", "localhost", "[::1]"};
}

bool is_local_export_address(const trellis::Url& url) {
  // The parser has already normalised case and address forms, so an exact
  // comparison is enough and a trailing dot or another address stays out.
  return url.scheme() == "http" && url.host() &&
         std::ranges::find(kLoopbackHosts, *url.host()) != std::end(kLoopbackHosts);
}

}  // namespace norva::client
