/*
 * Encodes a second start as the folder and then each argument, each ended by a NUL, and decodes it
 * back by splitting at the NULs.
 */
#include "trellis/plugins/second_start.h"

namespace trellis {

std::string encode_second_start(const SecondStart& start) {
  std::string bytes = start.cwd + '\0';
  for (const std::string& arg : start.args) bytes += arg + '\0';
  return bytes;
}

std::optional<SecondStart> decode_second_start(std::string_view bytes) {
  // Requiring a final NUL means each find below succeeds, so end is never npos; for example,
  // "/tmp", NUL, "a", NUL decodes to the folder /tmp and one argument "a".
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  SecondStart start;
  bool first = true;
  while (!bytes.empty()) {
    size_t end = bytes.find('\0');
    std::string item(bytes.substr(0, end));
    if (first)
      start.cwd = std::move(item);
    else
      start.args.push_back(std::move(item));
    first = false;
    bytes.remove_prefix(end + 1);
  }
  return start;
}

}  // namespace trellis
