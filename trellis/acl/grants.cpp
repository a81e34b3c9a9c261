/*
 * Applies one grant to a call: serves compares origins, and matches_labels compares labels.
 */
#include "trellis/acl/grants.h"

#include <algorithm>

namespace trellis {

bool CommandGrant::serves(const CallerOrigin& caller) const {
  if (const auto* remote = std::get_if<RemoteOrigin>(&origin))
    return !caller.local && remote->origin == caller.page_origin;
  return caller.local;
}

bool CommandGrant::matches_labels(std::string_view window, std::string_view webview) const {
  const auto any_match = [](const std::vector<Glob>& globs, std::string_view label) {
    return std::ranges::any_of(globs, [label](const Glob& g) { return g.matches(label); });
  };
  // A match in either list is enough; with both lists empty, no label matches.
  return any_match(webviews, webview) || any_match(windows, window);
}

}  // namespace trellis
