/*
 * Runs the first instance's end of the single-instance socket. listen_as_first binds and listens
 * on the abstract name, then starts a thread running accept_loop, which serves each connection in
 * turn on that same thread. Serving checks that the peer is the same user, reads until end-of-file
 * under a per-read timeout, decodes the second start, runs the callback and answers one receipt
 * byte. The destructor sets the stopping flag and shuts the socket down to wake accept before
 * joining.
 */
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "os/error_text.h"
#include "trellis/plugins/instance_detail.h"
#include "trellis/plugins/instance_socket.h"

namespace trellis {

using namespace instance_detail;

struct InstanceListener::Impl {
  Fd socket;
  OnSecondStart on_start;
  // The accept thread reads this flag and the destructor writes it, hence atomic.
  std::atomic<bool> stopping = false;
  std::thread thread;

  Impl(int fd, OnSecondStart callback) : socket(fd), on_start(std::move(callback)) {}
  void serve(int client) const;
  void accept_loop();
};

namespace {

std::optional<std::string> read_message(int fd) {
  // Each recv waits at most kReadPatience, and a timeout comes back as an error below, dropping
  // the message.
  timeval patience{.tv_sec = kReadPatience.count(), .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // a stalled sender must not hold the listener up
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
    // The size is checked after appending, so the string may hold up to one buffer past the limit
    // before it is refused.
    if (bytes.size() > kMaxMessage) return std::nullopt;
  }
}

}  // namespace

void InstanceListener::Impl::serve(int client) const {
  Fd connection(client);
  if (peer_uid(client) != ::geteuid()) return;
  auto bytes = read_message(client);
  if (!bytes) return;
  auto start = decode_second_start(*bytes);
  if (!start) return;
  // The receipt goes out only after the callback returns, so Received in hand_over means the
  // callback has already run.
  on_start(std::move(*start));
  ::send(client, &kReceipt, 1, MSG_NOSIGNAL);
}

void InstanceListener::Impl::accept_loop() {
  while (!stopping) {
    int client = ::accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      serve(client);
    } else if (errno != EINTR && errno != ECONNABORTED && !stopping) {
      // Out of descriptors or memory for a moment: try again a little later.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  impl_->stopping = true;
  ::shutdown(impl_->socket.fd, SHUT_RDWR);  // wakes the blocked accept
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<InstanceListener>, ClaimError> listen_as_first(
    const std::string& name, InstanceListener::OnSecondStart on_start) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ClaimError{false, os::os_error_text(errno)});
  // Made before bind so that the Fd inside closes the descriptor on every early return below.
  auto impl = std::make_unique<InstanceListener::Impl>(fd, std::move(on_start));
  sockaddr_un address;
  socklen_t len = address_of(name, address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), len) != 0) {
    // EADDRINUSE means another process already holds the name, which the caller reads as taken.
    return std::unexpected(ClaimError{errno == EADDRINUSE, os::os_error_text(errno)});
  }
  if (::listen(fd, 16) != 0) return std::unexpected(ClaimError{false, os::os_error_text(errno)});
  try {
    impl->thread = std::thread(&InstanceListener::Impl::accept_loop, impl.get());
  } catch (const std::system_error& e) {
    return std::unexpected(ClaimError{false, os::os_error_text(e.code())});
  }
  return std::make_unique<InstanceListener>(std::move(impl));
}

}  // namespace trellis
