#include "client/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace norva::client {

std::string os_error_text(int errnum) {
  char buffer[256];
  // The GNU strerror_r may answer a static text instead of filling the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace norva::client
