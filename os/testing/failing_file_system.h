// A file system for tests that passes every call to another one, except the
// call chosen to fail: that one answers the chosen errno value instead, as a
// full disk (ENOSPC on write) or a read-only folder (EACCES on open) would.
#pragma once

#include <map>
#include <mutex>

#include "os/file_system.h"

namespace os::testing {

enum class Call { Open, Write, Fsync, Fchmod, Close, Stat, Rename, Unlink };

class FailingFileSystem final : public FileSystem {
 public:
  explicit FailingFileSystem(FileSystem& inner = real_file_system()) : inner_(inner) {}
  // The `nth` call of `call` from now on (1: the next one) answers `error`.
  void fail(Call call, int error, int nth = 1);
  // How many times `call` was made.
  int calls(Call call) const;

  std::expected<int, int> open(const std::filesystem::path& path, int flags,
                               unsigned mode) override;
  std::expected<std::size_t, int> write(int fd, std::string_view bytes) override;
  std::expected<void, int> fsync(int fd) override;
  std::expected<void, int> fchmod(int fd, unsigned mode) override;
  std::expected<void, int> close(int fd) override;
  std::expected<FileInfo, int> stat(const std::filesystem::path& path) override;
  std::expected<void, int> rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) override;
  std::expected<void, int> unlink(const std::filesystem::path& path) override;

 private:
  struct Failure {
    int error = 0;
    int at = 0;  // the call count that fails
  };
  // Counts the call; the error to answer instead of making it, or 0.
  int injected(Call call);

  FileSystem& inner_;
  mutable std::mutex mutex_;
  std::map<Call, int> calls_;
  std::map<Call, Failure> failures_;
};

}  // namespace os::testing
