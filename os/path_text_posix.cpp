#include "os/path_text.h"

namespace os {

// POSIX names are bytes; UTF-8 text is already one.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace os
