#include <cstring>

#include "os/error_text.h"

namespace os {

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may not live in `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace os
