#include "trellis/url.h"

#include <gtest/gtest.h>

#include <string>

#include "trellis/url/tests/cases.h"

namespace trellis {
namespace {

TEST(UrlParse, CaseTable) {
  for (const auto& c : url_cases::kCases) {
    SCOPED_TRACE(std::string(c.input));
    auto url = Url::parse(c.input);
    if (!c.error.empty()) {
      ASSERT_FALSE(url.has_value()) << url->href();
      EXPECT_EQ(url.error(), c.error);
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host().value_or("-"), c.host);
  }
}

TEST(UrlParse, ComponentsOfAFullUrl) {
  auto url = Url::parse("HTTPS://us%65r:pa%3Ass@[::1]:8443/a/b?q=1#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%65r");
  EXPECT_EQ(url->password(), "pa%3Ass");
  EXPECT_EQ(url->host(), "[::1]");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->origin(), "https://[::1]:8443");
  EXPECT_TRUE(url->is_special());
}

TEST(UrlParse, DefaultPortsAndOrigins) {
  struct Row {
    const char* input;
    std::uint16_t port;
    const char* origin;
  };
  for (const Row& r :
       {Row{"http://h/", 80, "http://h"}, Row{"https://h:443/", 443, "https://h"},
        Row{"ftp://h/", 21, "ftp://h"}, Row{"ws://h:81/", 81, "ws://h:81"},
        Row{"file:///x", 0, "null"}, Row{"foo://h:7/", 7, "null"}, Row{"mailto:a@b", 0, "null"}}) {
    SCOPED_TRACE(r.input);
    auto url = Url::parse(r.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->port_or_known_default(), r.port);
    EXPECT_EQ(url->origin(), r.origin);
  }
}

TEST(UrlParse, SerialisationIsStable) {
  // Writing a parsed URL and parsing it again must give the same text.
  for (const auto& c : url_cases::kCases) {
    if (!c.error.empty()) continue;
    SCOPED_TRACE(std::string(c.input));
    auto again = Url::parse(c.href);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->href(), c.href);
  }
}

}  // namespace
}  // namespace trellis
