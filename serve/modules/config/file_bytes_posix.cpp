/*
 * Reads a whole file on POSIX in 16384-byte chunks and retries reads interrupted by a signal. When
 * opening or reading fails, it returns the system's error text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/error_text.h"
#include "serve/modules/config/environment.h"

namespace norva::config {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os::os_error_text(errno));
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(os::os_error_text(error));
    }
    // A zero-byte read means end of file.
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

}  // namespace norva::config
