/*
 * Builds and finds the abstract socket names that rule a single instance, and holds the small
 * socket helpers both ends share. A name is a NUL followed by slash-separated parts: a fixed
 * prefix, the identifier, the numeric user id, the session and the display. Each free-text part is
 * kept as is when short and plain, and otherwise replaced by "#" and a 64-bit hash in hex.
 * current_scope_sources gathers the session and display candidates from the environment and /proc,
 * and instance_scope picks among them.
 */
#include "trellis/plugins/instance_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "trellis/plugins/instance_detail.h"

namespace trellis {

namespace instance_detail {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

socklen_t address_of(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A name longer than sun_path is cut to fit, and the returned length counts only the copied
  // bytes, so an abstract name carries no padding of trailing NULs.
  size_t size = std::min(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.data(), size);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failed query yields nothing, which compares unequal to any uid, so callers comparing against
  // geteuid stop there.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

}  // namespace instance_detail

namespace {

std::string hex_hash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool plain(unsigned char c) {
  return std::isalnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
}

// Parts are kept apart by '/', which no part holds; the limits keep the whole
// name within a socket address. "-" stands for a missing part.
std::string part(std::string_view text, size_t limit) {
  if (text.empty()) return "-";
  // For example, "org.example.App" (15 plain characters, limit 32) stays as it is, while "my app"
  // holds a space and becomes "#" plus 16 hex digits.
  if (text.size() <= limit && std::ranges::all_of(text, plain)) return std::string(text);
  return "#" + hex_hash(text);
}

constexpr size_t kIdentifierLimit = 32, kSessionLimit = 20, kDisplayLimit = 24;

// Everything up to the display part, without the leading NUL.
std::string session_prefix(std::string_view identifier, uid_t uid, std::string_view session) {
  return "trellis-instance/" + part(identifier, kIdentifierLimit) + "/" + std::to_string(uid) +
         "/" + part(session, kSessionLimit) + "/";
}

std::optional<std::string> non_empty(const char* text) {
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

}  // namespace

ScopeSources current_scope_sources() {
  ScopeSources sources;
  sources.session_id = non_empty(std::getenv("XDG_SESSION_ID"));
  std::ifstream audit("/proc/self/sessionid");
  std::string id;
  // Reading stops at whitespace, and a missing file leaves the source unset.
  if (audit >> id) sources.audit_session = id;
  sources.wayland_display = non_empty(std::getenv("WAYLAND_DISPLAY"));
  sources.x_display = non_empty(std::getenv("DISPLAY"));
  return sources;
}

InstanceScope instance_scope(const ScopeSources& sources) {
  auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  InstanceScope scope;
  if (given(sources.session_id)) {
    scope.session = *sources.session_id;
  } else if (given(sources.audit_session) && *sources.audit_session != "4294967295") {
    scope.session = "audit-" + *sources.audit_session;
  }
  if (given(sources.wayland_display)) {
    scope.display = "wayland-" + *sources.wayland_display;
  } else if (given(sources.x_display)) {
    scope.display = *sources.x_display;
  }
  return scope;
}

std::string instance_socket_name(std::string_view identifier, uid_t uid,
                                 const InstanceScope& scope) {
  return std::string(1, '\0') + session_prefix(identifier, uid, scope.session) +
         part(scope.display.value_or(""), kDisplayLimit);
}

std::vector<std::string> session_instance_names(std::string_view proc_net_unix,
                                                std::string_view identifier, uid_t uid,
                                                std::string_view session) {
  // /proc/net/unix shows an abstract name with "@" in place of its leading NUL, so the prefix is
  // matched in that form and the "@" is turned back into a NUL below.
  const std::string prefix = "@" + session_prefix(identifier, uid, session);
  std::set<std::string> names;
  std::istringstream lines{std::string(proc_net_unix)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string field, path;
    for (int i = 0; fields >> field; ++i) {
      // The path is the eighth whitespace-separated field, and a line with fewer fields leaves it
      // empty so that it matches nothing.
      if (i == 7) path = field;
    }
    // The name must be strictly longer than the prefix, so only names with a display part count;
    // the set drops a name listed by several sockets and sorts the result.
    if (path.size() > prefix.size() && path.starts_with(prefix)) {
      names.insert(std::string(1, '\0') + path.substr(1));
    }
  }
  return {names.begin(), names.end()};
}

}  // namespace trellis
