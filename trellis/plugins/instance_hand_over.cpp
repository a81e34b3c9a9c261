/*
 * Sends a second start to the instance listening on an abstract Unix socket name and waits for its
 * one-byte receipt, all under one deadline. The socket is non-blocking, so connecting, sending and
 * reading the receipt each loop on EAGAIN, sleeping or polling until that shared deadline. The
 * peer's user id is checked after connecting and before any byte is sent, and every failure or
 * timeout becomes NoAnswer.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "trellis/plugins/instance_detail.h"
#include "trellis/plugins/instance_socket.h"

namespace trellis {

using namespace instance_detail;
using Clock = std::chrono::steady_clock;

namespace {

// Waits for `events` on fd until the deadline; false when it passed first.
bool await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up so that a remainder under one millisecond still polls for 1 ms instead of giving
    // up; for example, 0.4 ms left gives 1.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// A full backlog answers EAGAIN at once; keep trying until the deadline.
bool connect_until(int fd, const std::string& name, Clock::time_point deadline) {
  sockaddr_un address;
  socklen_t len = address_of(name, address);
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), len) == 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool send_until(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN) {
      if (!await(fd, POLLOUT, deadline)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

HandOver hand_over(const std::string& name, const SecondStart& start,
                   std::chrono::milliseconds patience) {
  // The deadline is fixed once here, so connecting, sending and awaiting the receipt share the one
  // patience instead of each getting its own.
  auto deadline = Clock::now() + patience;
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0 || !connect_until(socket.fd, name, deadline)) return HandOver::NoAnswer;
  // Anyone may take an abstract name; tell our arguments only to ourselves.
  if (peer_uid(socket.fd) != ::geteuid()) return HandOver::Stranger;
  // After the bytes are sent the write side is half-closed, because the listener reads until
  // end-of-file to know that the message is whole.
  if (!send_until(socket.fd, encode_second_start(start), deadline)) return HandOver::NoAnswer;
  ::shutdown(socket.fd, SHUT_WR);
  char receipt = 0;
  while (await(socket.fd, POLLIN, deadline)) {
    ssize_t n = ::recv(socket.fd, &receipt, 1, 0);
    if (n == 1 && receipt == kReceipt) return HandOver::Received;
    // A closed connection or a hard error ends the wait, while EINTR and a spurious EAGAIN wakeup
    // go back to await.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  return HandOver::NoAnswer;
}

}  // namespace trellis
