// The local service's address and the wait for its health answer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "trellis/process.h"

namespace norva::client {

// An IPv4 socket address; the client only ever uses 127.0.0.1.
struct LocalAddress {
  std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
  std::uint16_t port = 0;
  // Dotted address, ":" and the port in decimal, e.g. "127.0.0.1:4321".
  std::string text() const;
};

// Binds a listening socket to 127.0.0.1 port 0, reads the port the system
// chose and closes the socket again; nothing reserves the port afterwards.
// Error: the operating system's.
std::expected<LocalAddress, trellis::OsError> pick_local_addr();

// Whether the listener on `address` belongs to the local service: its own
// process or one it started. Asked after a ready answer, so an answer from a
// program that took the port before the service could counts for nothing.
using ServiceListenerCheck = std::function<bool(const LocalAddress& address)>;

// The check for the service whose process id is `pid`, asked of the
// operating system; false whenever it cannot tell.
ServiceListenerCheck listener_of_process(int pid);

// Asks "GET /api/v1/health" over a new connection per try (250 ms to connect
// and per receive) until a whole reply starts with "HTTP/1.1 200", holds
// "status":"ok" and "service":"norva", is valid UTF-8 and `is_service` then
// answers true. After a failed try it pauses 100 ms, unless `limit` has
// passed since the first try began; the first try is always made. Error:
// "本地服务未能在 {} 秒内启动（{}）" with the limit's whole seconds and the
// address text. Blocks the calling thread.
std::expected<void, std::string> wait_for_health(const LocalAddress& address,
                                                 std::chrono::nanoseconds limit,
                                                 const ServiceListenerCheck& is_service);

}  // namespace norva::client
