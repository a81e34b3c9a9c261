// Resolved grants: which command keys a page may call, from which windows
// and webviews, and from which content.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellis/acl/glob.h"

namespace trellis {

// Content the shell serves itself.
struct LocalOrigin {
  friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};
// Content of one remote origin, written "scheme://host[:port]" as a URL's
// origin is; a page matches when its origin equals this text exactly.
struct RemoteOrigin {
  std::string origin;
  friend bool operator==(const RemoteOrigin&, const RemoteOrigin&) = default;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// The page that makes a call, as the bridge classified it.
struct CallerOrigin {
  bool local = true;
  std::string page_url;     // remote only: the page's URL
  std::string page_origin;  // remote only: "scheme://host[:port]"
  static CallerOrigin local_content() { return {}; }
  static CallerOrigin remote(std::string url, std::string origin) {
    return {false, std::move(url), std::move(origin)};
  }
};

// One condition under which a command is allowed (or, in `denied`, refused).
struct CommandGrant {
  std::optional<std::uint64_t> scope_id;  // key into GrantTable::command_scopes
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  GrantOrigin origin = LocalOrigin{};
  // A local grant serves only local callers, a remote one only callers whose
  // page origin equals its own.
  bool serves(const CallerOrigin& caller) const;
  bool matches_labels(std::string_view window, std::string_view webview) const;
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>>;  // by command key

struct GrantTable {
  GrantMap allowed;  // every list non-empty
  GrantMap denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;  // by manifest key
  bool has_app_manifest = false;  // the application declares permissions of its own
};

}  // namespace trellis
