#include "trellis/user_data_dir.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

namespace trellis {
namespace {

// The known folder, as the system reports it: LOCALAPPDATA, which the
// runtime search reads, does not move the application's data.
TEST(UserDataDir, IsTheKnownFolderWhateverLocalAppDataSays) {
  auto known = user_data_dir();
  ASSERT_TRUE(known.has_value()) << known.error();
  EXPECT_TRUE(known->is_absolute()) << known->string();

  const char* saved = std::getenv("LOCALAPPDATA");
  const std::string before = saved != nullptr ? saved : "";
  ::_putenv_s("LOCALAPPDATA", "C:\\elsewhere");
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\elsewhere");
  auto again = user_data_dir();
  ::_putenv_s("LOCALAPPDATA", before.c_str());
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  if (!before.empty()) ::SetEnvironmentVariableA("LOCALAPPDATA", before.c_str());
  EXPECT_EQ(again, known);
}

}  // namespace
}  // namespace trellis
