// Who holds the TCP listeners of a local address: a port chosen as free may
// be taken by any program before the one meant for it binds it, and only the
// system knows whose listener answers there.
#pragma once

#include <array>
#include <cstdint>

namespace os {

// Whether process `pid` is `root_pid` or was started by it (or by one it
// started, and so on). False when either is not running or the system cannot
// tell. Linux follows the parents under /proc; Windows takes them from a
// process snapshot and counts a parent only when it was created before its
// child, as a parent's id may name a newer process once the parent has
// ended.
bool process_descends_from(int pid, int root_pid);

// Whether a connection to the IPv4 address `ip`:`port` would reach a listener
// of `root_pid`'s process or of one it started (as above): true when at
// least one listening TCP socket would take such a connection (one bound to
// that address, to the IPv4 or IPv6 wildcard address, or to the address's
// IPv4-mapped IPv6 form) and every one of them is held by such a process.
// False when the system cannot tell, except under Wine, whose tables name no
// owner for any listener: there a listener without an owner counts as held,
// so that the client runs there at all (and an impostor goes unnoticed). Linux reads its own tables
// under /proc; Windows asks for the listeners' owning processes. Reads a snapshot and blocks only
// for that; safe from any thread.
bool tcp_listener_held_by(const std::array<std::uint8_t, 4>& ip, std::uint16_t port, int root_pid);

}  // namespace os
