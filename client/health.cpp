#include "client/health.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "client/utf8_lossy.h"

namespace norva::client {
namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 250;
constexpr auto kReceiveTimeout = 250ms;
constexpr auto kPause = 100ms;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in to_sockaddr(const LocalAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  std::memcpy(&sa.sin_addr, address.ip.data(), 4);
  return sa;
}

bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool connect_within(int fd, const LocalAddress& address, int timeout_ms) {
  const sockaddr_in sa = to_sockaddr(address);
  if (!set_nonblocking(fd, true)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&pfd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  return set_nonblocking(fd, false);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything until the peer closes; nothing when a receive fails or times out.
std::optional<std::string> receive_all(int fd) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return reply;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
}

bool is_ready(std::string_view reply) {
  return reply.starts_with("HTTP/1.1 200") &&
         reply.find(R"("status":"ok")") != std::string_view::npos &&
         reply.find(R"("service":"norva")") != std::string_view::npos;
}

bool try_once(const LocalAddress& address) {
  Socket socket;
  if (socket.fd() < 0 || !connect_within(socket.fd(), address, kConnectTimeoutMs)) return false;
  const timeval tv{0, std::chrono::microseconds(kReceiveTimeout).count()};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // best effort
  const std::string request = fmt::format(
      "GET /api/v1/health HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", address.text());
  if (!send_all(socket.fd(), request)) return false;
  const auto reply = receive_all(socket.fd());
  return reply && is_valid_utf8(*reply) && is_ready(*reply);
}

}  // namespace

std::string LocalAddress::text() const {
  return fmt::format("{}.{}.{}.{}:{}", ip[0], ip[1], ip[2], ip[3], port);
}

std::expected<LocalAddress, trellis::OsError> pick_local_addr() {
  Socket socket;
  if (socket.fd() < 0) return std::unexpected(trellis::OsError{errno});
  sockaddr_in sa = to_sockaddr(LocalAddress{});
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(socket.fd(), SOMAXCONN) != 0) {
    return std::unexpected(trellis::OsError{errno});
  }
  socklen_t len = sizeof sa;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    return std::unexpected(trellis::OsError{errno});
  }
  LocalAddress address;
  std::memcpy(address.ip.data(), &sa.sin_addr, 4);
  address.port = ntohs(sa.sin_port);
  return address;
}

std::expected<void, std::string> wait_for_health(const LocalAddress& address,
                                                 std::chrono::nanoseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (try_once(address)) return {};
    if (std::chrono::steady_clock::now() - start >= limit) break;
    std::this_thread::sleep_for(kPause);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return std::unexpected(fmt::format("本地服务未能在 {} 秒内启动（{}）", seconds, address.text()));
}

}  // namespace norva::client
