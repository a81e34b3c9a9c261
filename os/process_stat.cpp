#include "os/process_stat.h"

#include <fstream>
#include <sstream>

namespace os {

std::optional<ProcessStat> parse_process_stat(std::string_view record) {
  const auto name_start = record.find('(');
  const auto name_end = record.rfind(')');
  if (name_start == std::string_view::npos || name_end == std::string_view::npos ||
      name_end < name_start || !record.ends_with('\n')) {
    return std::nullopt;
  }
  ProcessStat stat;
  stat.name = std::string(record.substr(name_start + 1, name_end - name_start - 1));
  std::istringstream rest{std::string(record.substr(name_end + 1))};
  if (!(rest >> stat.state >> stat.parent)) return std::nullopt;
  return stat;
}

std::optional<ProcessStat> read_process_stat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
  if (!in) return std::nullopt;
  // A process that ends between the open and the read fails the read
  // (ESRCH), which the file buffer throws; copying the buffer whole catches
  // that and marks the copy failed.
  std::ostringstream record;
  if (!(record << in.rdbuf())) return std::nullopt;
  return parse_process_stat(record.view());
}

}  // namespace os
