/*
 * Feeds parse_process_stat crafted /proc stat records, including names that mimic the fields after
 * them, and compares the result field by field.
 */
#include "os/process_stat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProcessStat, TheNameEndsAtTheRecordsLastParenthesis) {
  struct Case {
    const char* name;
    std::string record;
    std::optional<os::ProcessStat> parsed;
  };
  // In the third case the last ')' sits after the name's line end, so the parent read is 7, not
  // the forged 4242.
  const std::vector<Case> cases = {
      {"plain", "42 (norva) S 7 42 42 0 -1\n", os::ProcessStat{"norva", 'S', 7}},
      {"spaces and parentheses in the name", "42 (a) Z 9 (b) R 7 42\n",
       os::ProcessStat{"a) Z 9 (b", 'R', 7}},
      {"a line end in the name forging a parent", "42 (x) S 4242\n) S 7 42 42\n",
       os::ProcessStat{"x) S 4242\n", 'S', 7}},
      {"cut short before its line end", "42 (x) S 4242", std::nullopt},
      {"no parent", "42 (norva) S\n", std::nullopt},
      {"no name", "42 norva S 7\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = os::parse_process_stat(c.record);
    // Stops the test before parsed or c.parsed is dereferenced when only one of them holds a
    // value.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->name, c.parsed->name);
    EXPECT_EQ(parsed->state, c.parsed->state);
    EXPECT_EQ(parsed->parent, c.parsed->parent);
  }
}

}  // namespace
