// POSIX path lists, and the platform's choice on a POSIX system.
#include "client/path_list.h"

namespace norva::client {
namespace {

std::vector<std::string> split_posix(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = list.find(':', start);
    // When no colon is left, `colon - start` is huge and substr takes the rest. So "a::b" gives
    // "a", "", "b", and an empty list gives one empty entry.
    entries.emplace_back(list.substr(start, colon - start));
    if (colon == std::string_view::npos) return entries;
    start = colon + 1;
  }
}

std::optional<std::string> join_posix(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& entry : entries) {
    // A colon cannot be escaped inside a POSIX list, so the whole join fails rather than writing
    // an entry that would split in two.
    if (entry.find(':') != std::string::npos) return std::nullopt;
    // The address test puts a separator before every entry but the first, even when several
    // entries hold the same text.
    if (&entry != &entries.front()) out += ':';
    out += entry;
  }
  return out;
}

// Root marker, then the components that count: no empty ones and no "."
// except one that starts a relative path.
std::vector<std::string_view> posix_components(std::string_view path) {
  std::vector<std::string_view> out;
  const bool rooted = path.starts_with('/');
  if (rooted) out.push_back("/");
  std::size_t start = 0;
  // The `<=` lets a trailing "/" or an empty path yield one last empty part, which the filter
  // below drops.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // Only a "." at the very start of a relative path counts: "./bin" gives [".", "bin"] and so
    // differs from "bin", while "bin/./x" and "bin//x" both give ["bin", "x"]. ".." is kept as
    // written.
    const bool leading_dot = part == "." && !rooted && out.empty() && start == 0;
    if (!part.empty() && (part != "." || leading_dot)) out.push_back(part);
    start = end + 1;
  }
  return out;
}

bool same_posix(std::string_view a, std::string_view b) {
  return posix_components(a) == posix_components(b);
}

}  // namespace

const PathListRules kPosixPathRules = {split_posix, join_posix, same_posix};

#ifdef _WIN32
const PathListRules& platform_path_rules() { return kWindowsPathRules; }
#else
const PathListRules& platform_path_rules() { return kPosixPathRules; }
#endif

}  // namespace norva::client
