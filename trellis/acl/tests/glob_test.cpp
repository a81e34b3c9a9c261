/*
 * Tests the glob patterns used for window labels. Glob::compile gives either a Glob or an error
 * text, and a compiled Glob matches whole labels only, case-sensitively, with `*`, `?`, bracket
 * classes and backslash escapes. Glob::literal takes every character as text, and a pattern with
 * many stars still answers quickly.
 */
#include "trellis/acl/glob.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

TEST(Glob, MatchesWholeLabelCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // In "a*b*c", a star may run past an earlier "b" because only the final "c" must end the label,
  // so "aXbYbZ" fails. A "]" right after "[" is a member of the class, not its end.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"main-*", "main-7", true},
      {"main-*", "main", false},
      {"*-view", "a-b-view", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "", false},
      {"?", "x", true},
      {"w?n", "win", true},
      {"w?n", "wn", false},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[a-c]", "b", true},
      {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},
      {"[]a]", "]", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"***a", "bba", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.label);
    auto glob = Glob::compile(c.pattern);
    // On failure compile carries an error text, which the assertion prints.
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.match);
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  // These are an unclosed class, a reversed range, a trailing lone backslash and a negation with
  // no closing bracket.
  for (const char* bad : {"[ab", "main[", "[z-a]", "x\\", "[!"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Glob::compile(bad));
  }
}

TEST(Glob, LiteralTakesWildcardCharactersAsText) {
  const Glob glob = Glob::literal("a*[b]?");
  EXPECT_TRUE(glob.matches("a*[b]?"));
  EXPECT_FALSE(glob.matches("aXXbY"));
  EXPECT_FALSE(glob.matches("a*b?"));
}

// A pattern with many stars against a long non-matching label must not take
// exponential time; this finishes at once with the single back-track point.
TEST(Glob, ManyStarsDoNotBacktrackExponentially) {
  const auto glob = Glob::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob);
  // Two hundred 'a's never contain the final 'b', so the answer must be false.
  EXPECT_FALSE(glob->matches(std::string(200, 'a')));
}

}  // namespace
}  // namespace trellis
