// Windows: the TCP tables name each listener's owning process; a process
// snapshot names each process's parent.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "os/listener_owner.h"

namespace os {
namespace {

using Ip4 = std::array<std::uint8_t, 4>;
using Ip6 = std::array<std::uint8_t, 16>;

// The listeners of one address family with their owners; nothing when the
// system cannot give them. A table that grows between the calls is asked
// for again.
std::optional<std::vector<unsigned char>> listener_table(ULONG family) {
  std::vector<unsigned char> table;
  ULONG size = 0;
  for (int round = 0; round < 8; ++round) {
    const DWORD rc = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE,
                                           family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return table;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    table.resize(size);
  }
  return std::nullopt;
}

// The port as the tables hold it: in network order, in the low 16 bits.
std::uint16_t table_port(DWORD value) {
  return static_cast<std::uint16_t>(((value & 0xff) << 8) | ((value >> 8) & 0xff));
}

// The owners of the listeners that would take a connection to ip:port.
std::optional<std::vector<DWORD>> owners(const Ip4& ip, std::uint16_t port) {
  auto table4 = listener_table(AF_INET);
  auto table6 = listener_table(AF_INET6);
  if (!table4 || !table6) return std::nullopt;
  std::vector<DWORD> found;
  const auto& rows4 = *reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table4->data());
  for (DWORD i = 0; i < rows4.dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows4.table[i];
    Ip4 address;
    std::memcpy(address.data(), &row.dwLocalAddr, 4);
    if (table_port(row.dwLocalPort) == port && (address == ip || address == Ip4{})) {
      found.push_back(row.dwOwningPid);
    }
  }
  Ip6 mapped{};
  mapped[10] = mapped[11] = 0xff;
  std::memcpy(mapped.data() + 12, ip.data(), 4);
  const auto& rows6 = *reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table6->data());
  for (DWORD i = 0; i < rows6.dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows6.table[i];
    Ip6 address;
    std::memcpy(address.data(), row.ucLocalAddr, 16);
    if (table_port(row.dwLocalPort) == port && (address == mapped || address == Ip6{})) {
      found.push_back(row.dwOwningPid);
    }
  }
  return found;
}

std::map<DWORD, DWORD> parents() {
  std::map<DWORD, DWORD> parent_of;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return parent_of;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    parent_of[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parent_of;
}

std::optional<ULONGLONG> creation_time(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  FILETIME created, exited, kernel, user;
  const bool known = ::GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
  ::CloseHandle(process);
  if (!known) return std::nullopt;
  return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// A process keeps its parent's id after that parent has ended, and the id
// may by now name a newer process: a parent counts only when it was created
// before its child.
bool descends_from(DWORD pid, DWORD root, const std::map<DWORD, DWORD>& parent_of) {
  std::optional<ULONGLONG> created = creation_time(pid);  // none for a process we cannot open
  for (std::size_t step = 0; created && step <= parent_of.size(); ++step) {
    if (pid == root) return true;
    const auto parent = parent_of.find(pid);
    if (parent == parent_of.end()) return false;
    const auto parent_created = creation_time(parent->second);
    if (!parent_created || *parent_created > *created) return false;
    pid = parent->second;
    created = parent_created;
  }
  return false;
}

// Wine's server holds every socket, so its tables name no owner (0) for any
// listener. Windows names the owner of each; there 0 is the idle process,
// which holds none, and counts as foreign like any other.
bool owners_unnamed_here() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace

bool process_descends_from(int pid, int root_pid) {
  if (pid <= 0 || root_pid <= 0) return false;  // no process, or the system's idle one
  return descends_from(static_cast<DWORD>(pid), static_cast<DWORD>(root_pid), parents());
}

bool tcp_listener_held_by(const Ip4& ip, std::uint16_t port, int root_pid) {
  if (root_pid <= 0) return false;  // no process, or the system's idle one
  const auto held = owners(ip, port);
  if (!held || held->empty()) return false;
  const auto parent_of = parents();
  for (DWORD owner : *held) {
    if (owner == 0 && owners_unnamed_here()) continue;  // cannot tell: not held against it
    if (!descends_from(owner, static_cast<DWORD>(root_pid), parent_of)) return false;
  }
  return true;
}

}  // namespace os
