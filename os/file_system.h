// Operating-system file access behind one small interface, passed in by the
// caller, so that tests can make any single call fail the way a full disk or
// a read-only folder would. Every call answers the system's error code on
// failure: errno on POSIX, the GetLastError code on Windows (ERROR_FILE_EXISTS
// where POSIX says EEXIST); os_error_text turns either into its text.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

namespace os {

struct FileInfo {
  bool regular = false;
  unsigned mode = 0;  // permission bits
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // open(2) with its O_* flags: a new descriptor, close-on-exec added. On
  // Windows only the owner's write bit of `mode` counts (read-only or not).
  virtual std::expected<int, int> open(const std::filesystem::path& path, int flags,
                                       unsigned mode = 0) = 0;
  // One write(2): how many bytes were taken (EINTR is retried).
  virtual std::expected<std::size_t, int> write(int fd, std::string_view bytes) = 0;
  virtual std::expected<void, int> fsync(int fd) = 0;
  virtual std::expected<void, int> fchmod(int fd, unsigned mode) = 0;
  // close(2); an interrupted close has closed the descriptor all the same.
  virtual std::expected<void, int> close(int fd) = 0;
  // stat(2), following symbolic links.
  virtual std::expected<FileInfo, int> stat(const std::filesystem::path& path) = 0;
  virtual std::expected<void, int> rename(const std::filesystem::path& from,
                                          const std::filesystem::path& to) = 0;
  virtual std::expected<void, int> unlink(const std::filesystem::path& path) = 0;
};

// The process's own file system; lives as long as the program.
FileSystem& real_file_system();

}  // namespace os
