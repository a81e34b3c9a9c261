#include "os/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the conversion must agree with: the standard library reads char8_t
// text as UTF-8 on every platform, which it does not do for char.
fs::path from_u8(std::u8string_view text) { return fs::path(text); }

std::string as_text(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(PathText, Utf8TextAndPathsConvertBothWays) {
  const std::vector<std::u8string> cases = {
      u8"logs",                             // ASCII alone
      u8"",                                 // nothing
      u8"C:\\Users\\张三\\AppData\\Local",  // a Windows profile folder
      u8"/home/张三/文档 norva/logs",       // a POSIX home folder
      u8"Ünïcödé/𝄞",                        // outside the basic plane: a surrogate pair in UTF-16
  };
  for (const std::u8string& text : cases) {
    SCOPED_TRACE(as_text(text));
    const fs::path path = os::path_from_utf8(as_text(text));
    EXPECT_EQ(path.native(), from_u8(text).native());
    EXPECT_EQ(os::path_to_utf8(path), as_text(text));
    EXPECT_EQ(os::path_to_utf8(from_u8(text)), as_text(text));
  }
}

TEST(PathText, NamesMadeFromTextReachTheFileSystemAsWritten) {
  std::mt19937_64 random(std::random_device{}());
  const fs::path base = fs::temp_directory_path() / ("os-path-text-" + std::to_string(random()));
  fs::create_directories(base / os::path_from_utf8("张三/工作"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base)) {
    names.push_back(os::path_to_utf8(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"张三"});
  EXPECT_TRUE(fs::is_directory(base / from_u8(u8"张三") / from_u8(u8"工作")));
  fs::remove_all(base);
}

TEST(PathText, WhatIsNoUnicodeStaysOnPosixAndIsReplacedOnWindows) {
#ifdef _WIN32
  EXPECT_EQ(os::path_from_utf8("a\xFF").native(), L"a\uFFFD");
  EXPECT_EQ(os::path_to_utf8(fs::path(L"a\xD800")), "a\xEF\xBF\xBD");
#else
  EXPECT_EQ(os::path_from_utf8("a\xFF").native(), "a\xFF");
  EXPECT_EQ(os::path_to_utf8(fs::path("a\xFF")), "a\xFF");
#endif
}

}  // namespace
