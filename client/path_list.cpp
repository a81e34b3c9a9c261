/*
 * Merges two PATH-style lists using only the split, same_path and join functions of the rules it
 * is given, so the same merge serves the POSIX and Windows forms.
 */
#include "client/path_list.h"

namespace norva::client {

std::optional<std::string> merge_path_lists(const std::optional<std::string>& login_path,
                                            const std::string& current,
                                            const PathListRules& rules) {
  std::vector<std::string> merged;
  auto add_from = [&](std::string_view list) {
    for (std::string& entry : rules.split(list)) {
      if (entry.empty()) continue;
      bool seen = false;
      // Entries are compared as paths, not as text: under POSIX rules "/usr//bin" matches an
      // earlier "/usr/bin" and is dropped.
      for (const std::string& kept : merged) seen = seen || rules.same_path(kept, entry);
      if (!seen) merged.push_back(std::move(entry));
    }
  };
  if (login_path) add_from(*login_path);
  add_from(current);
  // A failed join falls back to `current`, which the next check turns into nothing.
  const std::string joined = rules.join(merged).value_or(current);
  if (joined == current) return std::nullopt;
  return joined;
}

}  // namespace norva::client
