#include <gtest/gtest.h>

#include <string>

#include "trellis/runtime/runtime.h"

namespace trellis {
namespace {

TEST(DebugQuote, EscapesLikeADebugRendering) {
  struct Case {
    std::string input;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"boom \"x\"\n", R"("boom \"x\"\n")"},
      {"a\\b\tc\rd", R"("a\\b\tc\rd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"it's", R"("it's")"},
      {"中文 é", "\"中文 é\""},
      {"\xC2\x85", R"("\u{85}")"},  // C1 control NEL
      {"bad\xFF\xFE!", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD!\""},
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // truncated sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const Case& c : cases) {
    // Names the failing input in the test report.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(debug_quote(c.input), c.quoted);
  }
}

}  // namespace
}  // namespace trellis
