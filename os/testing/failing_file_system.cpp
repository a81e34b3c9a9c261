/*
 * Wraps another FileSystem and counts every call per kind; each method asks injected first and
 * either answers the planned errno or passes the call on to inner_. fail keeps at most one planned
 * failure per kind, keyed to an absolute count, and one mutex guards both maps so tests may call
 * from several threads.
 */
#include "os/testing/failing_file_system.h"

namespace os::testing {

void FailingFileSystem::fail(Call call, int error, int nth) {
  std::lock_guard lock(mutex_);
  // The target is absolute: after three writes, fail(Write, ENOSPC, 2) sets at to 5, the second
  // write from now; a later fail for the same kind replaces this plan.
  failures_[call] = {error, calls_[call] + nth};
}

int FailingFileSystem::calls(Call call) const {
  std::lock_guard lock(mutex_);
  // find rather than operator[], so a const read adds no entry.
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

int FailingFileSystem::injected(Call call) {
  std::lock_guard lock(mutex_);
  // Every call counts, the failing one too; once the count has passed at, the plan never matches
  // again, so only that one call fails.
  const int count = ++calls_[call];
  auto it = failures_.find(call);
  if (it == failures_.end() || it->second.at != count) return 0;
  return it->second.error;
}

std::expected<int, int> FailingFileSystem::open(const std::filesystem::path& path, int flags,
                                                unsigned mode) {
  if (int error = injected(Call::Open)) return std::unexpected(error);
  return inner_.open(path, flags, mode);
}

std::expected<std::size_t, int> FailingFileSystem::write(int fd, std::string_view bytes) {
  if (int error = injected(Call::Write)) return std::unexpected(error);
  return inner_.write(fd, bytes);
}

std::expected<void, int> FailingFileSystem::fsync(int fd) {
  if (int error = injected(Call::Fsync)) return std::unexpected(error);
  return inner_.fsync(fd);
}

std::expected<void, int> FailingFileSystem::fchmod(int fd, unsigned mode) {
  if (int error = injected(Call::Fchmod)) return std::unexpected(error);
  return inner_.fchmod(fd, mode);
}

// A failed close has still released the descriptor, as close(2) does.
std::expected<void, int> FailingFileSystem::close(int fd) {
  auto closed = inner_.close(fd);
  // The close is counted only after the inner one has run.
  if (int error = injected(Call::Close)) return std::unexpected(error);
  return closed;
}

std::expected<FileInfo, int> FailingFileSystem::stat(const std::filesystem::path& path) {
  if (int error = injected(Call::Stat)) return std::unexpected(error);
  return inner_.stat(path);
}

std::expected<void, int> FailingFileSystem::rename(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  if (int error = injected(Call::Rename)) return std::unexpected(error);
  return inner_.rename(from, to);
}

std::expected<void, int> FailingFileSystem::unlink(const std::filesystem::path& path) {
  if (int error = injected(Call::Unlink)) return std::unexpected(error);
  return inner_.unlink(path);
}

}  // namespace os::testing
