// Whether a calling page shows content the shell serves itself ("local") or
// anything else ("remote"). Takes an already-parsed page address so that the
// rules stay independent of the URL parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/acl/grants.h"

namespace trellis {

// The calling page's address, as the URL parser gave it.
struct PageAddress {
  std::string scheme;                 // lower case
  std::optional<std::string> host;    // written form; nothing when the URL has no host
  bool host_is_domain = false;        // false for an IP address or no host
  std::optional<std::uint16_t> port;  // nothing when the scheme's default
  std::string url;                    // the whole serialised URL
  std::string origin;                 // "scheme://host[:port]"
};

// Whether a URL's written host (as the URL parser writes it) is a name and
// not an IP address: "[...]" is IPv6; a special scheme's dotted-decimal host
// is IPv4. A non-special scheme's other hosts ("trellis://localhost") are names.
bool host_is_domain(std::string_view scheme, std::string_view host);

// Where the shell serves its embedded pages. Two forms exist:
// - custom scheme: pages at "SCHEME://HOST/..." (e.g. "trellis://localhost");
//   a registered custom protocol P is served at "P://HOST/...".
// - http: pages at "http://HOST/..." or, for https pages, "https://HOST/...",
//   HOST ending in ".localhost"; custom protocol P at "http(s)://P.localhost".
struct AppProtocolBase {
  enum class Form { CustomScheme, Http };
  Form form = Form::CustomScheme;
  std::string scheme = "trellis";  // custom-scheme form only
  std::string host = "localhost";
  bool https = false;  // http form: the scheme of the front-end base address
};

// The base address of local pages when the front end is given as a URL
// instead of an embedded folder.
struct FrontendUrlBase {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
};

struct LocalContentRules {
  AppProtocolBase app_protocol;
  std::optional<FrontendUrlBase> frontend_url;  // nothing: the app-protocol address
  std::vector<std::string> custom_protocols;    // names registered with the shell
};

// Local when the page is at the app-protocol address, shares scheme, host and
// port with the front-end base, or is at a registered custom protocol's
// address; otherwise remote, carrying the page's URL and origin.
CallerOrigin classify_page(const PageAddress& page, const LocalContentRules& rules);

}  // namespace trellis
