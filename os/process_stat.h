// A process's own line in the system's process table, as Linux writes it in
// /proc/<pid>/stat: "<pid> (<name>) <state> <parent> ...". The name is the
// process's to choose (up to 15 bytes, any of them but NUL), so it may hold
// spaces, parentheses and line ends, and read carelessly it forges the fields
// after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

struct ProcessStat {
  std::string name;
  char state = 0;  // 'R', 'S', 'Z' (a zombie), 'X' (being reaped), ...
  int parent = 0;
};

// The name, state and parent of a whole record. The name ends at the
// record's last ')', since nothing after it can hold one. None when the
// record lacks a field or its final line end (it was cut short).
std::optional<ProcessStat> parse_process_stat(std::string_view record);

// The record of process `pid`, read whole. None once the process has ended
// (also while it is being reaped), and wherever there is no /proc.
std::optional<ProcessStat> read_process_stat(int pid);

}  // namespace os
