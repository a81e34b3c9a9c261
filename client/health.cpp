/*
 * Picks a free loopback port for the local service and waits until it answers its health request,
 * using plain sockets. Each try opens a new TCP socket and connects within 250 ms by switching to
 * non-blocking mode and back. It then sends one HTTP/1.1 request with Connection: close and reads
 * until the peer closes, under a 250 ms receive timeout. A reply counts only if it is valid UTF-8
 * and passes is_ready. wait_for_health then asks the listener check too, and repeats with a 100 ms
 * pause until the limit. The Windows and POSIX branches provide the same helpers, so send_all,
 * receive_all and try_once are written once.
 */
#include "client/health.h"

#include <fmt/format.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <thread>

#include "client/utf8_lossy.h"
#include "os/listener_owner.h"

namespace norva::client {
namespace {

using namespace std::chrono_literals;

// The per-try connect limit in milliseconds, passed to select or poll.
constexpr int kConnectTimeoutMs = 250;
constexpr auto kReceiveTimeout = 250ms;
constexpr auto kPause = 100ms;

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
int socket_error() { return ::WSAGetLastError(); }
SocketHandle open_socket() {
  // WSAStartup runs once per process, on first use, through the static initializer; if it failed,
  // every later call gets kNoSocket.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return kNoSocket;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes, as SOCK_CLOEXEC does on
  // POSIX.
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
void close_socket(SocketHandle s) { ::closesocket(s); }
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
int socket_error() { return errno; }
// SOCK_CLOEXEC keeps the socket out of programs started by exec.
SocketHandle open_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
void close_socket(SocketHandle s) { ::close(s); }
#endif

// Owns one socket handle and closes it on scope exit. An invalid handle is never closed, and
// copying is deleted so that a handle is closed only once.
class Socket {
 public:
  Socket() : fd_(open_socket()) {}
  ~Socket() {
    if (fd_ != kNoSocket) close_socket(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SocketHandle fd() const { return fd_; }
  bool valid() const { return fd_ != kNoSocket; }

 private:
  SocketHandle fd_;
};

// The port is converted to network byte order. The four ip bytes are copied as they stand, already
// in network order, so {127,0,0,1} is 127.0.0.1.
sockaddr_in to_sockaddr(const LocalAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  std::memcpy(&sa.sin_addr, address.ip.data(), 4);
  return sa;
}

#ifdef _WIN32
bool set_nonblocking(SocketHandle fd, bool on) {
  u_long value = on ? 1 : 0;
  return ::ioctlsocket(fd, FIONBIO, &value) == 0;
}

bool connect_within(SocketHandle fd, const LocalAddress& address, int timeout_ms) {
  const sockaddr_in sa = to_sockaddr(address);
  if (!set_nonblocking(fd, true)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // A refused connection shows in the exception set.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(fd, &writable);
    FD_SET(fd, &failed);
    // 250 ms becomes 250000 in the microseconds field, with zero seconds.
    timeval tv{0, timeout_ms * 1000};
    // Zero means the timeout passed and below zero means an error; either one, or the failure bit,
    // gives false.
    if (::select(0, nullptr, &writable, &failed, &tv) <= 0 || FD_ISSET(fd, &failed)) return false;
  }
  // Back to blocking, so the send and receive that follow block, bounded only by the receive
  // timeout.
  return set_nonblocking(fd, false);
}

// One send or receive: the bytes moved, 0 at the peer's end, below 0 on failure.
long send_some(SocketHandle fd, std::string_view data) {
  // At most 1 MiB per call, which keeps the length within an int.
  return ::send(fd, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
}

long recv_some(SocketHandle fd, char* buffer, std::size_t size) {
  return ::recv(fd, buffer, static_cast<int>(size), 0);
}

void set_receive_timeout(SocketHandle fd) {
  // On Windows, SO_RCVTIMEO takes a DWORD of milliseconds, 250 here.
  const DWORD ms = static_cast<DWORD>(kReceiveTimeout.count());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
#else
bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool connect_within(int fd, const LocalAddress& address, int timeout_ms) {
  const sockaddr_in sa = to_sockaddr(address);
  if (!set_nonblocking(fd, true)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // EINPROGRESS means the connect continues in the background, so the code polls for
    // writability. A retry after EINTR starts the full timeout again.
    if (errno != EINPROGRESS) return false;
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&pfd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    // Writability alone does not mean success: SO_ERROR holds the connect's outcome, such as
    // ECONNREFUSED when nothing listens.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  return set_nonblocking(fd, false);
}

long send_some(int fd, std::string_view data) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE, which would end the
    // process.
    n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

long recv_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

void set_receive_timeout(SocketHandle fd) {
  // 250 ms becomes tv_usec 250000 with zero seconds.
  const timeval tv{0, std::chrono::microseconds(kReceiveTimeout).count()};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
#endif

// Loops over partial sends. A return of 0 or an error gives false, after an unknown part has
// already been sent.
bool send_all(SocketHandle fd, std::string_view data) {
  while (!data.empty()) {
    const long n = send_some(fd, data);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything until the peer closes; nothing when a receive fails or times out.
std::optional<std::string> receive_all(SocketHandle fd) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    const long n = recv_some(fd, buffer, sizeof buffer);
    // 0 is the peer's orderly close, which Connection: close makes the end of the reply.
    if (n == 0) return reply;
    // A receive timeout also lands here, so a peer that stays silent for 250 ms without closing
    // yields nothing.
    if (n < 0) return std::nullopt;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
}

// A plain text check on the whole reply, headers included. The status line must start with
// "HTTP/1.1 200", and both JSON members must appear exactly as written, with no spaces.
bool is_ready(std::string_view reply) {
  return reply.starts_with("HTTP/1.1 200") &&
         reply.find(R"("status":"ok")") != std::string_view::npos &&
         reply.find(R"("service":"norva")") != std::string_view::npos;
}

bool try_once(const LocalAddress& address) {
  Socket socket;
  if (!socket.valid() || !connect_within(socket.fd(), address, kConnectTimeoutMs)) return false;
  set_receive_timeout(socket.fd());  // best effort
  const std::string request = fmt::format(
      "GET /api/v1/health HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", address.text());
  if (!send_all(socket.fd(), request)) return false;
  const auto reply = receive_all(socket.fd());
  // Each condition short-circuits, so no reply, invalid UTF-8 or a reply that is not ready means
  // this try failed.
  return reply && is_valid_utf8(*reply) && is_ready(*reply);
}

}  // namespace

std::string LocalAddress::text() const {
  return fmt::format("{}.{}.{}.{}:{}", ip[0], ip[1], ip[2], ip[3], port);
}

std::expected<LocalAddress, trellis::OsError> pick_local_addr() {
  Socket socket;
  // Failures carry the system's error code: errno on POSIX, WSAGetLastError on Windows.
  if (!socket.valid()) return std::unexpected(trellis::OsError{socket_error()});
  sockaddr_in sa = to_sockaddr(LocalAddress{});
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(socket.fd(), SOMAXCONN) != 0) {
    return std::unexpected(trellis::OsError{socket_error()});
  }
#ifdef _WIN32
  int len = sizeof sa;
#else
  socklen_t len = sizeof sa;
#endif
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    return std::unexpected(trellis::OsError{socket_error()});
  }
  LocalAddress address;
  std::memcpy(address.ip.data(), &sa.sin_addr, 4);
  address.port = ntohs(sa.sin_port);
  return address;
}

// Copies pid into the check; each call asks os::tcp_listener_held_by whether that process holds
// the listener on the address.
ServiceListenerCheck listener_of_process(int pid) {
  return [pid](const LocalAddress& address) {
    return os::tcp_listener_held_by(address.ip, address.port, pid);
  };
}

std::expected<void, std::string> wait_for_health(const LocalAddress& address,
                                                 std::chrono::nanoseconds limit,
                                                 const ServiceListenerCheck& is_service) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Only the ready answer is worth the question: it is the one that would
    // open the window on that page and hand it the service's grants.
    if (try_once(address) && is_service(address)) return {};
    // A single try can spend up to 250 ms connecting and 250 ms on each silent receive, so the
    // wait can end later than limit.
    if (std::chrono::steady_clock::now() - start >= limit) break;
    std::this_thread::sleep_for(kPause);
  }
  // Whole seconds, truncated: a limit of 1500 ms is reported as 1.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return std::unexpected(fmt::format("本地服务未能在 {} 秒内启动（{}）", seconds, address.text()));
}

}  // namespace norva::client
