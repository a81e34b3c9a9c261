// Linux: the listeners are in /proc/net/tcp and tcp6 with their socket
// inodes; a process holds a socket when one of its descriptors under
// /proc/<pid>/fd names "socket:[inode]"; its parent is in /proc/<pid>/stat.
#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/listener_owner.h"
#include "os/process_stat.h"

namespace os {
namespace {

using Ip4 = std::array<std::uint8_t, 4>;
using Ip6 = std::array<std::uint8_t, 16>;

constexpr std::string_view kListening = "0A";

template <class T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The kernel writes an address as its 32-bit words in hexadecimal, each as
// the number the word's bytes make in this machine's order.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_address(std::string_view hex) {
  std::array<std::uint8_t, N> bytes{};
  if (hex.size() != N * 2) return std::nullopt;
  for (std::size_t word = 0; word < N / 4; ++word) {
    auto value = parse_number<std::uint32_t>(hex.substr(word * 8, 8), 16);
    if (!value) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &*value, 4);
  }
  return bytes;
}

// The socket inodes of a table's listeners on `port` whose address `takes`
// accepts. A missing table (no IPv6) has none.
template <std::size_t N, class Takes>
void add_listeners(const char* table, std::uint16_t port, Takes takes,
                   std::set<unsigned long>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const auto colon = local.find(':');
    if (state != kListening || colon == std::string::npos) continue;
    const auto address = parse_address<N>(std::string_view(local).substr(0, colon));
    const auto local_port =
        parse_number<std::uint16_t>(std::string_view(local).substr(colon + 1), 16);
    const auto number = parse_number<unsigned long>(inode, 10);
    if (address && local_port == port && number && takes(*address)) inodes.insert(*number);
  }
}

// A process's parent, from its whole record: a name may hold a line end and
// the fields that would follow it.
std::optional<int> parent_of(int pid) {
  const auto stat = read_process_stat(pid);
  if (!stat) return std::nullopt;
  return stat->parent;
}

std::multimap<int, int> children_by_parent() {
  std::multimap<int, int> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const auto pid = parse_number<int>(entry->d_name, 10);
    if (!pid) continue;
    if (const auto parent = parent_of(*pid)) children.emplace(*parent, *pid);
  }
  ::closedir(proc);
  return children;
}

// `root` and every process below it.
std::vector<int> process_tree(int root) {
  const auto children = children_by_parent();
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

// Removes from `inodes` the sockets that `pid` holds.
void remove_held(int pid, std::set<unsigned long>& inodes) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return;
  constexpr std::string_view kPrefix = "socket:[";
  char target[64];
  while (const dirent* entry = ::readdir(fds)) {
    const ssize_t n = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target);
    if (n <= 0) continue;
    const std::string_view link(target, static_cast<std::size_t>(n));
    if (!link.starts_with(kPrefix) || !link.ends_with(']')) continue;
    const auto inode = parse_number<unsigned long>(
        link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), 10);
    if (inode) inodes.erase(*inode);
  }
  ::closedir(fds);
}

}  // namespace

bool process_descends_from(int pid, int root_pid) {
  if (root_pid <= 0) return false;
  // An ended process's children move to another parent, so no chain passes
  // through an id that is free for reuse.
  for (;;) {
    const auto parent = parent_of(pid);  // none once it has ended
    if (!parent) return false;
    if (pid == root_pid) return true;
    if (*parent <= 0) return false;
    pid = *parent;
  }
}

bool tcp_listener_held_by(const Ip4& ip, std::uint16_t port, int root_pid) {
  if (root_pid <= 0) return false;  // no process, or every one
  std::set<unsigned long> inodes;
  add_listeners<4>(
      "/proc/net/tcp", port, [&](const Ip4& a) { return a == ip || a == Ip4{}; }, inodes);
  Ip6 mapped{};
  mapped[10] = mapped[11] = 0xff;
  std::memcpy(mapped.data() + 12, ip.data(), 4);
  add_listeners<16>(
      "/proc/net/tcp6", port, [&](const Ip6& a) { return a == mapped || a == Ip6{}; }, inodes);
  if (inodes.empty()) return false;
  for (int pid : process_tree(root_pid)) {
    remove_held(pid, inodes);
    if (inodes.empty()) return true;
  }
  return false;
}

}  // namespace os
