// The system's opener with a test browser installed as the user's default
// handler in temporary XDG folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "trellis/platform.h"
#include "trellis/testing/wait_until.h"

namespace trellis {
namespace {

namespace fs = std::filesystem;

// SetUp builds private XDG data and config folders with a desktop entry that runs this test binary
// as the browser, then points the environment at them. TearDown restores every variable it changed
// and deletes the folders.
class DefaultHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a folder.
    root_ = fs::temp_directory_path() / ("trellis-opener-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    record_ = root_ / "opened.txt";
    // Exec runs this binary through /proc/self/exe; %u hands it the URL, which main's --record-url
    // branch writes to record_.
    std::ofstream(root_ / "data" / "applications" / "trellis-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Trellis test browser\n"
        << "Exec=" << fs::read_symlink("/proc/self/exe").string() << " --record-url "
        << record_.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    // Makes the entry the user's default for http and https.
    std::ofstream(root_ / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=trellis-test-browser.desktop\n"
        << "x-scheme-handler/https=trellis-test-browser.desktop\n";
    // nullopt marks a variable that was unset, so TearDown unsets it instead of setting it empty.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "none").c_str(), 1);  // no system handler interferes
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  // What the test browser was given, once it wrote it (20 s at most).
  std::string opened() {
    // The record is renamed into place only once complete, so its existence means it is whole. If
    // it never appears, reading fails, the result is empty and the comparison fails.
    trellis::testing::wait_until([&] { return fs::exists(record_); });
    std::ifstream in(record_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  fs::path root_, record_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultHandlerTest, OpensTheUrlWithTheUsersDefaultBrowser) {
  // The escape, the query separators and the fragment must all reach the browser unchanged.
  const std::string url = "https://example.com/a%20b?q=1&r=2#frag";
  ASSERT_TRUE(open_with_default_handler(url).has_value());
  EXPECT_EQ(opened(), url);
}

TEST_F(DefaultHandlerTest, ReportsTheSystemsTextWhenNothingHandlesTheScheme) {
  // No desktop entry handles this scheme, so the call must fail with a non-empty error text.
  auto opened = open_with_default_handler("x-trellis-nothing:here");
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace trellis
