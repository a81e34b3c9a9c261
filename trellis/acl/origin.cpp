/*
 * Classifies a calling page as local or remote by trying three address tests in turn: the
 * app-protocol address, the front-end base address, and a registered custom protocol's address.
 * The first test that matches makes the page local. The http form and the custom-scheme form of
 * AppProtocolBase change how the app scheme and custom-protocol hosts are derived, and
 * host_is_domain supplies the name-versus-IP flag that the tests rely on.
 */
#include "trellis/acl/origin.h"

#include <algorithm>

namespace trellis {
namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

bool is_http_form(const LocalContentRules& rules) {
  return rules.app_protocol.form == AppProtocolBase::Form::Http;
}

// The app-protocol scheme a page is compared with: in the http form it
// follows the page (https pages against "https", all others against "http").
std::string app_scheme_for(const PageAddress& page, const AppProtocolBase& base) {
  if (base.form == AppProtocolBase::Form::CustomScheme) return base.scheme;
  return page.scheme == "https" ? "https" : "http";
}

bool at_app_protocol(const PageAddress& page, const LocalContentRules& rules) {
  return page.host_is_domain && page.host &&
         page.scheme == app_scheme_for(page, rules.app_protocol) &&
         *page.host == rules.app_protocol.host;
}

bool at_frontend_base(const PageAddress& page, const LocalContentRules& rules) {
  FrontendUrlBase base;
  if (rules.frontend_url) {
    base = *rules.frontend_url;
  } else if (is_http_form(rules)) {
    // Without a front-end URL, the base is the app-protocol address with no port, so only pages on
    // the scheme's default port match.
    base = {rules.app_protocol.https ? "https" : "http", rules.app_protocol.host, std::nullopt};
  } else {
    base = {rules.app_protocol.scheme, rules.app_protocol.host, std::nullopt};
  }
  // Unlike the other two tests, this one does not require a domain host; optional hosts and ports
  // compare equal when both are absent.
  return page.scheme == base.scheme && page.host == base.host && page.port == base.port;
}

bool registered(const LocalContentRules& rules, std::string_view name) {
  return std::ranges::find(rules.custom_protocols, name) != rules.custom_protocols.end();
}

bool at_custom_protocol(const PageAddress& page, const LocalContentRules& rules) {
  if (!page.host_is_domain || !page.host) return false;
  const std::string& host = *page.host;
  if (!is_http_form(rules))
    return host == rules.app_protocol.host && registered(rules, page.scheme);
  if (page.scheme != app_scheme_for(page, rules.app_protocol)) return false;
  if (host.size() < kLocalhostSuffix.size() || !host.ends_with(kLocalhostSuffix)) return false;
  return registered(rules, std::string_view(host).substr(0, host.size() - kLocalhostSuffix.size()));
}

bool is_dotted_decimal(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

bool host_is_domain(std::string_view scheme, std::string_view host) {
  constexpr std::string_view kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file"};
  if (host.empty() || host.starts_with('[')) return false;
  const bool special = std::ranges::find(kSpecial, scheme) != std::end(kSpecial);
  return !(special && is_dotted_decimal(host));
}

CallerOrigin classify_page(const PageAddress& page, const LocalContentRules& rules) {
  if (at_app_protocol(page, rules) || at_frontend_base(page, rules) ||
      at_custom_protocol(page, rules))
    return CallerOrigin::local_content();
  return CallerOrigin::remote(page.url, page.origin);
}

}  // namespace trellis
