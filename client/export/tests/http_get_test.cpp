/*
 * Checks that http_get reports a redirect's Location resolved against the address that was
 * requested. The local server's /location route sends each form of Location exactly as given. A
 * HeadOnly receiver keeps the head and stops before any body, so only the status and the location
 * are compared.
 */
#include "client/export/http_get.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "client/export/tests/export_server.h"

namespace norva::client {
namespace {

using testing::ExportServer;

// Keeps the head and reads no body.
struct HeadOnly : HttpReceiver {
  std::optional<HttpHead> head;
  bool on_head(const HttpHead& h) override {
    head = h;
    // Returning false from on_head stops the transfer after the head, yet http_get still returns a
    // value.
    return false;
  }
  bool on_body(std::string_view) override { return false; }
};

// Percent-encodes every byte that is not a letter or digit, so "../x" becomes "%2E%2E%2Fx" and
// arrives as a single query value.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// Whatever form the Location takes, the caller gets it resolved against the
// address that was asked for.
TEST(HttpGet, ResolvesTheLocationAgainstTheRequestedAddress) {
  ExportServer server;
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  struct Row {
    std::string location, resolved;
  };
  // Relative forms resolve against the requested /location?to=... address. "b/c" replaces the last
  // segment "location", giving /b/c, and "../x" climbs to the root. "?q=1" keeps the path and
  // swaps the query, and "//host" keeps only the scheme. Absolute forms, even ftp or ones with a
  // fragment, come back unchanged.
  const Row rows[] = {
      {"/a/b?c=1", origin + "/a/b?c=1"},
      {"b/c", origin + "/b/c"},
      {"../x", origin + "/x"},
      {"?q=1", origin + "/location?q=1"},
      {"//localhost:9/x", "http://localhost:9/x"},
      {"ftp://127.0.0.1/x", "ftp://127.0.0.1/x"},
      {"https://example.com/y#f", "https://example.com/y#f"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.location);
    HeadOnly receiver;
    ASSERT_TRUE(http_get(server.url("/location?to=" + escaped(r.location)), receiver).has_value());
    ASSERT_TRUE(receiver.head.has_value());
    EXPECT_EQ(receiver.head->status, 302);
    EXPECT_EQ(receiver.head->location, r.resolved);
  }

  HeadOnly without;
  // An answer with no Location header must give nullopt, not an empty or resolved string.
  ASSERT_TRUE(http_get(server.url("/status/404"), without).has_value());
  ASSERT_TRUE(without.head.has_value());
  EXPECT_EQ(without.head->status, 404);
  EXPECT_EQ(without.head->location, std::nullopt);
}

}  // namespace
}  // namespace norva::client
