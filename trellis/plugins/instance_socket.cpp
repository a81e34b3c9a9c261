#include "trellis/plugins/instance_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "trellis/plugins/instance_detail.h"

namespace trellis {

namespace instance_detail {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

socklen_t address_of(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  size_t size = std::min(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.data(), size);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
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

}  // namespace

std::string instance_socket_name(std::string_view identifier, uid_t uid) {
  std::string prefix("\0trellis-instance.", 18);
  std::string suffix = "." + std::to_string(uid);
  std::string name = prefix + std::string(identifier) + suffix;
  if (name.size() <= sizeof(sockaddr_un::sun_path)) return name;
  return prefix + "hash-" + hex_hash(identifier) + suffix;
}

std::string encode_second_start(const SecondStart& start) {
  std::string bytes = start.cwd + '\0';
  for (const std::string& arg : start.args) bytes += arg + '\0';
  return bytes;
}

std::optional<SecondStart> decode_second_start(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  SecondStart start;
  bool first = true;
  while (!bytes.empty()) {
    size_t end = bytes.find('\0');
    std::string item(bytes.substr(0, end));
    if (first)
      start.cwd = std::move(item);
    else
      start.args.push_back(std::move(item));
    first = false;
    bytes.remove_prefix(end + 1);
  }
  return start;
}

}  // namespace trellis
