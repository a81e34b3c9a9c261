/*
 * Windows paths hold UTF-16, so both conversions go through widen and narrow.
 */
#include "os/path_text.h"
#include "os/wide.h"

namespace os {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(widen(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace os
