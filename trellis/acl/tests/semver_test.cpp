/*
 * Tests SemVer::parse. Valid texts must parse into the expected fields and print back unchanged
 * through to_string; malformed texts must be rejected.
 */
#include <gtest/gtest.h>

#include "trellis/context.h"

namespace trellis {
namespace {

TEST(SemVer, ParsesValidTexts) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.1.0", {0, 1, 0, {}, {}}},
      {"1.2.3-alpha.1", {1, 2, 3, {"alpha", "1"}, {}}},
      {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
      {"1.0.0+001.sha-5114f85", {1, 0, 0, {}, {"001", "sha-5114f85"}}},
      {"1.0.0-rc-1+build.7", {1, 0, 0, {"rc-1"}, {"build", "7"}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, c.expected);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidTexts) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
        "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b", "1.2.3+a!", "-1.2.3", "1.-2.3",
        "18446744073709551616.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(SemVer::parse(text));
  }
}

}  // namespace
}  // namespace trellis
