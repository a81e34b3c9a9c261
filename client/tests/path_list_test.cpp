/*
 * Tests merge_path_lists and the two PathListRules tables, each holding split, join and same_path
 * functions. A merge puts the login entries first, then appends each current entry that same_path
 * does not match with one already kept; empty entries are dropped. It gives nullopt when the text
 * would equal the current PATH, as when the login PATH is "C:\a" and the current one is
 * "C:\a;C:\b". Splitting and joining decide the text, so Windows quotes around an entry count only
 * as far as join writes them again.
 */
#include "client/path_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norva::client {
namespace {

using ::testing::ElementsAreArray;

// login is nullopt when there is no login answer, and answer is nullopt when PATH stays as it is.
struct MergeCase {
  std::optional<std::string> login;
  std::string current;  // an absent PATH reads as empty
  std::optional<std::string> answer;
};

void expect_merges(const PathListRules& rules, const std::vector<MergeCase>& cases) {
  for (const MergeCase& c : cases) {
    // The trace names both inputs, so a failure shows which case broke.
    SCOPED_TRACE("login " + c.login.value_or("<none>") + ", current " + c.current);
    EXPECT_EQ(merge_path_lists(c.login, c.current, rules), c.answer);
  }
}

// Drive letter case and slash direction do not separate entries ("c:\a" keeps the login spelling),
// but folder name case does ("C:\A;C:\a"), and a trailing backslash does not.
TEST(PathListTest, WindowsMerge) {
  const std::optional<std::string> none;
  expect_merges(kWindowsPathRules, {
                                       {none, R"(C:\a;C:\b)", none},
                                       {none, R"(C:\a;;C:\b;C:\a)", R"(C:\a;C:\b)"},
                                       {none, "", none},
                                       {R"(C:\x)", "", R"(C:\x)"},
                                       {R"(C:\a;C:\b)", R"(C:\a;C:\b)", none},
                                       {R"(C:\a)", R"(C:\a;C:\b)", none},
                                       {R"(C:\x;C:\b)", R"(C:\a;C:\b)", R"(C:\x;C:\b;C:\a)"},
                                       {R"(C:\b;C:\a)", R"(C:\a;C:\b)", R"(C:\b;C:\a)"},
                                       {"/usr/bin:/bin", R"(C:\a)", R"(/usr/bin:/bin;C:\a)"},
                                       {R"(c:\a)", R"(C:\a)", R"(c:\a)"},
                                       {R"(C:/a)", R"(C:\a)", R"(C:/a)"},
                                       {R"(C:\A)", R"(C:\a)", R"(C:\A;C:\a)"},
                                       {none, R"(C:\a\;C:\a)", R"(C:\a\)"},
                                       {none, R"("C:\a;b";C:\c)", none},
                                       {none, R"("C:\a";C:\c)", R"(C:\a;C:\c)"},
                                   });
}

// Only ":" separates; ";" and quotes are ordinary characters, and "//a/./b" matches "/a/b", so the
// current "/a/b" is dropped.
TEST(PathListTest, PosixMerge) {
  const std::optional<std::string> none;
  expect_merges(kPosixPathRules,
                {
                    {none, "/a:/b", none},
                    {none, "/a::/b:/a", "/a:/b"},
                    {none, "", none},
                    {"/x", "", "/x"},
                    {"/a:/b", "/a:/b", none},
                    {"/a", "/a:/b", none},
                    {"/x:/b", "/a:/b", "/x:/b:/a"},
                    {"/b:/a", "/a:/b", "/b:/a"},
                    {R"(C:\x;C:\y)", "/a", R"(C:\x;C:\y:/a)"},  // ";" does not separate
                    {"/a/", "/a", "/a/"},
                    {"//a/./b", "/a/b", "//a/./b"},
                    {"/A", "/a", "/A:/a"},
                    {"\"/q\"", "/a", "\"/q\":/a"},  // quotes are part of the entry
                });
}

// An empty list is one empty entry. Windows quotes group a ";" and are removed wherever they
// stand; join quotes an entry holding ";", and gives nullopt for one holding a quote, as POSIX
// join does for ":".
TEST(PathListTest, SplitAndJoin) {
  struct Case {
    const PathListRules& rules;
    std::string list;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {kWindowsPathRules, "", {""}},
      {kWindowsPathRules, R"(C:\a;)", {R"(C:\a)", ""}},
      {kWindowsPathRules, R"("C:\a;b";C:\c)", {R"(C:\a;b)", R"(C:\c)"}},
      {kWindowsPathRules, R"(C:\"x"y;z)", {R"(C:\xy)", "z"}},
      {kPosixPathRules, "", {""}},
      {kPosixPathRules, "/a:", {"/a", ""}},
      {kPosixPathRules, "a;b:\"c\"", {"a;b", "\"c\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_THAT(c.rules.split(c.list), ElementsAreArray(c.entries));
  }
  EXPECT_EQ(kWindowsPathRules.join({R"(C:\a;b)", "c"}), R"("C:\a;b";c)");
  EXPECT_EQ(kWindowsPathRules.join({R"(C:\a"b)"}), std::nullopt);
  EXPECT_EQ(kPosixPathRules.join({"/a", "/b"}), "/a:/b");
  EXPECT_EQ(kPosixPathRules.join({"/a:b"}), std::nullopt);
}

// When join fails, the merge gives nullopt even though "/x" would change PATH.
TEST(PathListTest, FailedJoinLeavesThePathAlone) {
  PathListRules rules = kPosixPathRules;
  rules.join = [](const std::vector<std::string>&) -> std::optional<std::string> {
    return std::nullopt;
  };
  EXPECT_EQ(merge_path_lists("/x", "/a::/a", rules), std::nullopt);
}

// "." parts, repeated separators and a trailing separator are ignored, but ".." is not resolved,
// and relative never matches absolute. UNC server names, "\\.\" device names and POSIX names are
// compared with case.
TEST(PathListTest, SamePath) {
  struct Case {
    const PathListRules& rules;
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {kWindowsPathRules, R"(C:\a\b)", R"(c:/a//b/)", true},
      {kWindowsPathRules, R"(C:\a\.\b)", R"(C:\a\b)", true},
      {kWindowsPathRules, R"(C:\a\..\b)", R"(C:\b)", false},
      {kWindowsPathRules, R"(.\a)", R"(a)", false},
      {kWindowsPathRules, R"(a\.)", R"(a)", true},
      {kWindowsPathRules, R"(C:a)", R"(C:\a)", false},
      {kWindowsPathRules, R"(\a)", R"(a)", false},
      {kWindowsPathRules, R"(\\srv\share\x)", R"(//srv/share/x)", true},
      {kWindowsPathRules, R"(\\srv\share\x)", R"(\\SRV\share\x)", false},
      {kWindowsPathRules, R"(\\?\C:\a)", R"(\\?\c:\a)", true},
      {kWindowsPathRules, R"(\\?\C:\a)", R"(C:\a)", false},
      {kWindowsPathRules, R"(\\.\pipe\x)", R"(\\.\PIPE\x)", false},
      {kWindowsPathRules, R"(C:\A)", R"(C:\a)", false},
      {kPosixPathRules, "/a//b/", "/a/b", true},
      {kPosixPathRules, "/a/./b", "/a/b", true},
      {kPosixPathRules, "./a", "a", false},
      {kPosixPathRules, "/a/../b", "/b", false},
      {kPosixPathRules, "/a", "a", false},
      {kPosixPathRules, "a\\b", "a/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(c.rules.same_path(c.a, c.b), c.same);
    // Both orders are checked, so same_path must be symmetric.
    EXPECT_EQ(c.rules.same_path(c.b, c.a), c.same);
  }
}

// The address is compared, so platform_path_rules must return the table itself, not a copy.
TEST(PathListTest, PlatformRulesAreThoseOfTheBuild) {
#ifdef _WIN32
  EXPECT_EQ(&platform_path_rules(), &kWindowsPathRules);
#else
  EXPECT_EQ(&platform_path_rules(), &kPosixPathRules);
#endif
}

}  // namespace
}  // namespace norva::client
