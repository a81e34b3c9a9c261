// Pieces shared by the two ends of the single-instance socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>

namespace trellis::instance_detail {

inline constexpr char kReceipt = '\x06';
inline constexpr size_t kMaxMessage = 1 << 20;
inline constexpr auto kReadPatience = std::chrono::seconds(1);

// Closes its descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
};

socklen_t address_of(const std::string& name, sockaddr_un& address);
std::optional<uid_t> peer_uid(int fd);

}  // namespace trellis::instance_detail
