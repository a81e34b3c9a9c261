/*
 * Writes one record, given as pieces, to a descriptor, and keeps going after partial writes until
 * all bytes are out or a write fails. POSIX gathers the pieces with writev. Windows joins small
 * records into one buffer and writes larger ones piece by piece. The stderr helpers ignore the
 * result.
 */
#include "client/write_all.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <limits.h>
#include <sys/uio.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace norva::client {

#ifdef _WIN32
namespace {

bool write_whole(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // Each call is capped at 1 GiB so the size always fits in a DWORD.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // A write that reports zero bytes counts as a failure, so the loop cannot spin forever.
    if (!::WriteFile(handle, bytes.data(), size, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace

// Windows has no gathering write: a record of ordinary size is joined first
// so that it still goes out in one write; a larger one is written piece by
// piece rather than copied.
bool write_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t kJoinUpTo = 64 * 1024;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total > kJoinUpTo) {
    for (std::string_view piece : pieces)
      if (!write_whole(handle, piece)) return false;
    return true;
  }
  // The buffer belongs to each thread and keeps its capacity, so later records of similar size
  // need no new allocation.
  thread_local std::string joined;
  joined.clear();
  for (std::string_view piece : pieces) joined.append(piece);
  return write_whole(handle, joined);
}
#else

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
    // At most IOV_MAX pieces go to one writev call. The rest go on later rounds.
    const int count = static_cast<int>(std::min<std::size_t>(size - first, IOV_MAX));
    const ssize_t n = ::writev(fd, left + first, count);
    // A write interrupted by a signal is retried.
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

#endif

void write_to_stderr(std::span<const std::string_view> pieces) {
  (void)write_all(STDERR_FILENO, pieces);
}

// Wraps the text as a span of one piece.
void write_text_to_stderr(std::string_view text) { write_to_stderr(std::span(&text, 1)); }

}  // namespace norva::client
