// PATH-style lists: split, join and compare entries as paths, with the rules
// of Windows or of POSIX, and the merge that puts a login shell's entries in
// front of the current ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::client {

struct PathListRules {
  // Every entry in order; an empty list text gives one empty entry.
  std::vector<std::string> (*split)(std::string_view list);
  // The list text, or nothing when some entry cannot be written in a list.
  std::optional<std::string> (*join)(const std::vector<std::string>& entries);
  // Whether two entries name the same path, component by component, without
  // looking at the file system.
  bool (*same_path)(std::string_view a, std::string_view b);
};

// ";" outside double quotes separates, quotes are dropped (and written again
// around an entry holding ";"; an entry holding a quote cannot be joined);
// "\" and "/" both separate components; drive letters compare without case.
extern const PathListRules kWindowsPathRules;
// ":" separates and cannot be written inside an entry; "/" separates
// components; everything compares exactly.
extern const PathListRules kPosixPathRules;
// The rules of the platform the client runs on.
const PathListRules& platform_path_rules();

// Entries of `login_path` (when given), then of `current`, without empty ones
// and without any that names the same path as an earlier one (the first form
// stays), joined. Answers nothing when the result equals `current` exactly,
// and also when the join fails.
std::optional<std::string> merge_path_lists(const std::optional<std::string>& login_path,
                                            const std::string& current, const PathListRules& rules);

}  // namespace norva::client
