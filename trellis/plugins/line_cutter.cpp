#include "trellis/plugins/line_cutter.h"

namespace trellis {

std::vector<std::string> LineCutter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (!pending_.empty() && pending_.back() == '\r') {
      if (c == '\n') {
        pending_ += c;
        lines.push_back(std::move(pending_));
        pending_.clear();
        continue;
      }
      lines.push_back(std::move(pending_));  // a lone CR ended that line
      pending_.clear();
    }
    pending_ += c;
    if (c == '\n') {
      lines.push_back(std::move(pending_));
      pending_.clear();
    }
  }
  return lines;
}

std::optional<std::string> LineCutter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

}  // namespace trellis
