#include "os/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each case uses a variable of its own, so the real process environment needs
// no undoing between them.
TEST(ProcessEnvironment, SetValuesReadBackAsTheyWereSet) {
  struct Case {
    const char* name;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"OS_SEAM_TEST_PLAIN", "plain"},
      {"OS_SEAM_TEST_EMPTY", ""},  // empty is a value, not an absent variable
      {"OS_SEAM_TEST_UNICODE", "C:\\Users\\张三\\AppData Local"},
      {"OS_SEAM_TEST_EQUALS", "a=b;c"},
  };
  os::Environment& env = os::process_environment();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env.get(c.name), std::nullopt);
    env.set(c.name, c.value);
    EXPECT_EQ(env.get(c.name), c.value);
  }
  env.set("OS_SEAM_TEST_PLAIN", "replaced");
  EXPECT_EQ(env.get("OS_SEAM_TEST_PLAIN"), "replaced");
  // Code that reads the C library's copy sees the same value (on Windows in
  // the ANSI code page, hence plain text here).
  EXPECT_STREQ(std::getenv("OS_SEAM_TEST_PLAIN"), "replaced");
}

TEST(ProcessEnvironment, KnowsTheProfileAndCurrentFolder) {
  os::Environment& env = os::process_environment();
  ASSERT_TRUE(env.profile_dir().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*env.profile_dir()));
  EXPECT_EQ(env.current_dir(), std::filesystem::current_path());
}

}  // namespace
