#include "trellis/plugins/line_cutter.h"

#include <utility>

namespace trellis {

std::vector<std::string> LineCutter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  if (after_cr_ && !bytes.empty()) {
    if (bytes.front() == '\n') bytes.remove_prefix(1);
    after_cr_ = false;
  }
  // Whole stretches are appended, so a line without an end grows its buffer
  // in a few large steps and holds nothing but its own bytes.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    std::size_t length = end + 1;
    if (bytes[end] == '\r') {
      if (length == bytes.size())
        after_cr_ = true;
      else if (bytes[length] == '\n')
        ++length;
    }
    pending_.append(bytes.substr(0, length));
    lines.push_back(std::exchange(pending_, std::string()));
    bytes.remove_prefix(length);
  }
  return lines;
}

std::optional<std::string> LineCutter::finish() {
  if (pending_.empty()) return std::nullopt;
  return std::exchange(pending_, std::string());
}

}  // namespace trellis
