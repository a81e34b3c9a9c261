// The one way an operating-system error becomes text, so every message that
// carries one reads the same.
#pragma once

#include <string>
#include <system_error>

namespace os {

// "<the system's message> (os error N)": the strerror text of an errno value
// on POSIX, the FormatMessage text of a system error code on Windows (its
// line end cut off). A code the system has no message for still gets its
// number. Never fails.
std::string os_error_text(int error_number);

// The same for an error code of the standard library, read by its category.
// On Windows only the system's category holds the system's codes;
// std::filesystem and std::thread report C library (errno) values there as
// well, whose numbers name other errors of the system's: such an error is
// its text alone ("Not a directory"), with no number.
std::string os_error_text(const std::error_code& error);

}  // namespace os
