/*
 * Maps each FileSystem call onto one POSIX call and returns errno through std::expected on
 * failure; real_file_system hands out one function-local static instance.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_system.h"

namespace os {
namespace {

// Turns the 0 or -1 result of a call into success or its errno; errno is read straight after the
// call, before anything else can change it.
std::expected<void, int> done(int rc) {
  if (rc != 0) return std::unexpected(errno);
  return {};
}

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<int, int> open(const std::filesystem::path& path, int flags,
                               unsigned mode) override {
    // Close-on-exec is added to every open, so no descriptor reaches a child started later.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(errno);
    return fd;
  }
  std::expected<std::size_t, int> write(int fd, std::string_view bytes) override {
    for (;;) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      // Zero bytes taken is a success here; only a negative result carries errno.
      if (n >= 0) return static_cast<std::size_t>(n);
      // An interrupted write is tried again whole, as nothing was written.
      if (errno != EINTR) return std::unexpected(errno);
    }
  }
  std::expected<void, int> fsync(int fd) override { return done(::fsync(fd)); }
  std::expected<void, int> fchmod(int fd, unsigned mode) override {
    return done(::fchmod(fd, static_cast<mode_t>(mode)));
  }
  std::expected<void, int> close(int fd) override {
    // An interrupted close is not retried: the descriptor is gone already, and its number may
    // already name another file.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno);
    return {};
  }
  std::expected<FileInfo, int> stat(const std::filesystem::path& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno);
    // 07777 keeps the permission, set-id and sticky bits and drops the file type; S_ISREG is read
    // after following links.
    return FileInfo{S_ISREG(info.st_mode), static_cast<unsigned>(info.st_mode & 07777)};
  }
  std::expected<void, int> rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) override {
    return done(::rename(from.c_str(), to.c_str()));
  }
  std::expected<void, int> unlink(const std::filesystem::path& path) override {
    return done(::unlink(path.c_str()));
  }
};

}  // namespace

FileSystem& real_file_system() {
  static PosixFileSystem system;
  return system;
}

}  // namespace os
