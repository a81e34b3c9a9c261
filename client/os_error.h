// The operating system's error text as the client shows it.
#pragma once

#include <string>

namespace norva::client {

// "<strerror text> (os error N)".
std::string os_error_text(int errnum);

}  // namespace norva::client
