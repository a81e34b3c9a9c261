#include <gtest/gtest.h>

#include "trellis/win32/single_instance.h"
#include "trellis/win32/tests/child.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {
namespace {

TEST(SecondStartWire, RoundTripsAndRejectsMalformedBytes) {
  const SecondStart start{{"a b", "", "ü"}, "C:\\work"};
  EXPECT_EQ(decode_second_start(encode_second_start(start)), start);
  EXPECT_EQ(decode_second_start(std::string("C:\\w\0", 5)), (SecondStart{{}, "C:\\w"}));
  EXPECT_EQ(decode_second_start(""), std::nullopt);
  EXPECT_EQ(decode_second_start("no end"), std::nullopt);
}

TEST(InstanceNames, SessionScopedMutexAndPipe) {
  const InstanceNames names = instance_names("com.example.app");
  EXPECT_EQ(names.mutex, L"Local\\com.example.app-sim");
  EXPECT_TRUE(names.pipe.starts_with(L"\\\\.\\pipe\\com.example.app-sip-")) << narrow(names.pipe);
}

// Two real processes: the second hands its arguments and folder to the
// first and ends with status 0.
TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
  // Process ids repeat quickly under Wine: the clock keeps runs apart.
  const std::wstring id = L"trellis-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64());
  testing::Child first({L"--instance", id});
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.read_line(), "first");

  const auto folder = std::filesystem::temp_directory_path();
  testing::Child second({L"--instance", id, L"x y", L"z"}, folder);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(), "handed");
  EXPECT_EQ(second.wait(), 0u);

  std::string cwd = narrow(folder.native());
  if (cwd.size() > 3 && (cwd.back() == '\\')) cwd.pop_back();
  EXPECT_EQ(first.read_line(), "got " + cwd + "|--instance|" + narrow(id) + "|x y|z");
  EXPECT_EQ(first.wait(), 0u);
}

TEST(SingleInstance, ListenerGoneMeansNoAnswer) {
  const std::string id = "trellis-test-gone-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         std::to_string(::GetTickCount64());
  {
    auto claim = claim_first(instance_names(id), [](SecondStart) {});
    ASSERT_TRUE(claim.has_value()) << claim.error();
    ASSERT_TRUE(claim->first);
    // A second claim while the first holds the mutex is a second start.
    auto again = claim_first(instance_names(id), [](SecondStart) {});
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->first);
  }
  EXPECT_EQ(hand_over(instance_names(id), {{}, "C:\\"}, std::chrono::milliseconds(200)),
            HandOver::NoAnswer);
}

}  // namespace
}  // namespace trellis::win32
