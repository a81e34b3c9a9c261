#include "client/write_all.h"

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace norva::client {

bool write_all(int fd, std::span<const std::string_view> pieces) {
  // A record's few pieces stay on the stack: no allocation per record.
  constexpr std::size_t kOnStack = 8;
  iovec on_stack[kOnStack];
  std::vector<iovec> on_heap;
  if (pieces.size() > kOnStack) on_heap.resize(pieces.size());
  iovec* left = pieces.size() > kOnStack ? on_heap.data() : on_stack;
  std::size_t size = 0;
  for (std::string_view piece : pieces)
    if (!piece.empty()) left[size++] = {const_cast<char*>(piece.data()), piece.size()};
  std::size_t first = 0;
  while (first < size) {
    const int count = static_cast<int>(std::min<std::size_t>(size - first, IOV_MAX));
    const ssize_t n = ::writev(fd, left + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    while (first < size && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (first < size) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

}  // namespace norva::client
