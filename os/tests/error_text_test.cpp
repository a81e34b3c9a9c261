#include "os/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

struct Case {
  int error;
  const char* text;
};

// The system's own message, then the code: what the user reads in a message
// box or the log when a file cannot be read or written.
TEST(OsErrorText, SystemMessageThenCode) {
#ifdef _WIN32
  const std::vector<Case> cases = {
      {2, "File not found. (os error 2)"},
      {5, "Access denied. (os error 5)"},
      {112, "Disk full. (os error 112)"},
      // no message: the number all the same, unsigned as the system writes it
      {-16, "Unknown error 4294967280 (os error 4294967280)"},
  };
#else
  const std::vector<Case> cases = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {9999, "Unknown error 9999 (os error 9999)"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(os::os_error_text(c.error), c.text);
  }
}

// The standard library reports C library values (std::filesystem, threads)
// on every system; only codes of the system's own category are its codes.
// On Windows a C library value carries no number: the same number is
// another error of the system's (20 is "Bad unit.").
TEST(OsErrorText, ReadsAStandardErrorCodeByItsCategory) {
  struct CodeCase {
    std::error_code error;
    const char* text;
  };
  const std::vector<CodeCase> cases = {
#ifdef _WIN32
      {{ENOENT, std::generic_category()}, "No such file or directory"},
      {{ENOTDIR, std::generic_category()}, "Not a directory"},
      {{EAGAIN, std::generic_category()}, "Resource temporarily unavailable"},
      {{2, std::system_category()}, "File not found. (os error 2)"},
      {{20, std::system_category()}, "Bad unit. (os error 20)"},
#else
      {{ENOENT, std::generic_category()}, "No such file or directory (os error 2)"},
      {{ENOTDIR, std::generic_category()}, "Not a directory (os error 20)"},
      {{EACCES, std::system_category()}, "Permission denied (os error 13)"},
#endif
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.error.value());
    EXPECT_EQ(os::os_error_text(c.error), c.text);
  }
}

}  // namespace
