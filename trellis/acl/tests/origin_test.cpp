/*
 * Tests how classify_page sorts a page's address into local or remote content under three
 * LocalContentRules set-ups, and how host_is_domain tells host names from IP addresses. The page
 * helper builds each PageAddress, and check classifies every case against the rules. For a remote
 * caller, check also expects the page's URL and origin to be carried through unchanged.
 */
#include "trellis/acl/origin.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

PageAddress page(std::string scheme, std::string host, bool domain,
                 std::optional<std::uint16_t> port = std::nullopt) {
  std::string origin = scheme + "://" + host + (port ? ":" + std::to_string(*port) : "");
  // The URL is the origin with a trailing "/", and the origin is passed without it.
  return {scheme, host, domain, port, origin + "/", origin};
}

struct Case {
  const char* name;
  PageAddress page;
  bool local;
};

void check(const LocalContentRules& rules, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallerOrigin caller = classify_page(c.page, rules);
    EXPECT_EQ(caller.local, c.local);
    // Only remote callers are checked for URL and origin; for local ones the test checks the flag
    // alone.
    if (!c.local) {
      EXPECT_EQ(caller.page_url, c.page.url);
      EXPECT_EQ(caller.page_origin, c.page.origin);
    }
  }
}

TEST(ClassifyPage, CustomSchemeBase) {
  // The base is the custom scheme "trellis" on host "localhost", and "asset" is a registered
  // protocol. A port does not change the result, and a registered scheme counts as local only on
  // "localhost".
  const LocalContentRules rules{
      {AppProtocolBase::Form::CustomScheme, "trellis", "localhost"}, std::nullopt, {"asset"}};
  check(rules, {
                   {"app protocol", page("trellis", "localhost", true), true},
                   {"app protocol, other host", page("trellis", "example.com", true), false},
                   {"app protocol, with port", page("trellis", "localhost", true, 8), true},
                   {"service page", page("http", "127.0.0.1", false, 4321), false},
                   {"http localhost", page("http", "localhost", true), false},
                   {"registered protocol", page("asset", "localhost", true), true},
                   {"unregistered protocol", page("other", "localhost", true), false},
                   {"registered protocol, other host", page("asset", "x.test", true), false},
               });
}

TEST(ClassifyPage, HttpLocalhostBase) {
  const LocalContentRules rules{
      {AppProtocolBase::Form::Http, "", "trellis.localhost"}, std::nullopt, {"asset"}};
  check(rules, {
                   {"http app address", page("http", "trellis.localhost", true), true},
                   {"https app address", page("https", "trellis.localhost", true), true},
                   {"app address with a port", page("http", "trellis.localhost", true, 81), true},
                   {"ftp app address", page("ftp", "trellis.localhost", true), false},
                   {"service page", page("http", "127.0.0.1", false, 4321), false},
                   {"registered protocol", page("http", "asset.localhost", true), true},
                   {"registered, https", page("https", "asset.localhost", true), true},
                   {"unregistered protocol", page("http", "other.localhost", true), false},
                   {"bare .localhost", page("http", ".localhost", true), false},
                   {"other site", page("https", "example.com", true), false},
               });
}

TEST(ClassifyPage, FrontendUrlBecomesTheBase) {
  const LocalContentRules rules{{AppProtocolBase::Form::Http, "", "trellis.localhost"},
                                FrontendUrlBase{"http", "127.0.0.1", 5173},
                                {}};
  check(rules, {
                   {"front-end server", page("http", "127.0.0.1", false, 5173), true},
                   {"other port", page("http", "127.0.0.1", false, 5174), false},
                   {"other scheme", page("https", "127.0.0.1", false, 5173), false},
               });
}

TEST(HostIsDomain, TellsNamesFromAddresses) {
  struct Case {
    const char* scheme;
    const char* host;
    bool domain;
  };
  // Bracketed IPv6 is never a domain. Dotted IPv4 is not a domain under http, but is one under the
  // custom scheme. An empty host is not a domain.
  for (const Case& c : {Case{"http", "127.0.0.1", false}, Case{"http", "[::1]", false},
                        Case{"https", "trellis.localhost", true}, Case{"http", "localhost", true},
                        Case{"trellis", "localhost", true}, Case{"trellis", "[::1]", false},
                        Case{"trellis", "1.2.3.4", true}, Case{"http", "", false}}) {
    SCOPED_TRACE(std::string(c.scheme) + "://" + c.host);
    EXPECT_EQ(host_is_domain(c.scheme, c.host), c.domain);
  }
}

}  // namespace
}  // namespace trellis
