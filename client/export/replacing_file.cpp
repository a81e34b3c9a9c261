#include "client/export/replacing_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace norva::client {

namespace {

// Bytes gathered before one write. The HTTP client hands over 16 KiB at a
// time; 64 KiB writes fill the page cache about twice as fast. Larger ones
// are no better: on the Linux 6.18 machine measured, writes of 128 KiB and
// more were several times slower.
constexpr std::size_t kWriteSize = 64 * 1024;
// Bytes written between two flushes while the body still arrives.
constexpr std::uint64_t kFlushStep = 8 * 1024 * 1024;

#ifdef _WIN32
// The file system's error codes are the system's own there.
constexpr int kFileExists = ERROR_FILE_EXISTS;
#else
constexpr int kFileExists = EEXIST;
#endif

// Linux flushes a file while another thread writes to it. Windows takes one
// operation at a time on a file opened for plain writing, so a flush there
// would hold up the writes: there the final flush does all of it.
#ifdef _WIN32
constexpr bool kCanFlushWhileWriting = false;
#else
constexpr bool kCanFlushWhileWriting = true;
#endif

std::filesystem::path folder_of(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// The rename is done; durability of the entry is best effort. (On Windows
// the file system's rename writes it through.)
void sync_folder([[maybe_unused]] os::FileSystem& fs,
                 [[maybe_unused]] const std::filesystem::path& folder) {
#ifndef _WIN32
  auto fd = fs.open(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return;
  (void)fs.fsync(*fd);
  (void)fs.close(*fd);
#endif
}

}  // namespace

// Flushes a file to disk on a thread of its own, each time a few more MiB
// have been written, while more is being written. Left alone, the kernel
// starts writing a file back only once dirty data fills a share of memory or
// is half a minute old, so the flush before the rename would write nearly
// everything while the caller waits; and doing it on the writing thread would
// make writes wait for the disk. A full flush, not a write-back of the new
// range alone: that one ends once the disk has taken the data into its own
// cache, and emptying that cache was still left to the final flush.
// The first error is kept: the system reports a failed write-back to one
// flush only, and the final flush may then find nothing wrong.
class BackgroundFlush {
 public:
  // Nothing when no thread can be started; the final flush then does it all.
  static std::unique_ptr<BackgroundFlush> start(os::FileSystem& fs, int fd) {
    auto flush = std::unique_ptr<BackgroundFlush>(new BackgroundFlush(fs, fd));
    try {
      flush->thread_ = std::thread([f = flush.get()] { f->run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return flush;
  }
  ~BackgroundFlush() { (void)stop(); }

  // The file now holds `end` bytes.
  void written_up_to(std::uint64_t end) {
    {
      std::lock_guard lock(mutex_);
      written_ = end;
    }
    changed_.notify_one();
  }

  // Returns once the thread has stopped, with the first error of a flush, or
  // 0. What it has not reached stays for the final flush.
  int stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  BackgroundFlush(os::FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}

  void run() {
    std::uint64_t done = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stopping_ || written_ - done >= kFlushStep; });
      if (stopping_) return;
      const std::uint64_t end = written_;
      lock.unlock();
      auto flushed = fs_.fsync(fd_);
      lock.lock();
      if (!flushed) {
        error_ = flushed.error();
        return;
      }
      done = end;
    }
  }

  os::FileSystem& fs_;
  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0;
  bool stopping_ = false;
  int error_ = 0;  // written by the thread, read after it has ended
  std::thread thread_;
};

std::expected<ReplacingFile, int> ReplacingFile::create(const std::filesystem::path& chosen,
                                                        os::FileSystem& fs) {
  // A chosen symbolic link is written through, as opening it would: the file
  // it points to is replaced, the link stays.
  std::error_code ec;  // a missing file is no error here: it is simply no link
  std::filesystem::path target = chosen;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(chosen, ec))) {
    target = std::filesystem::weakly_canonical(chosen, ec);
    if (ec) return std::unexpected(ec.value());
  }
  const os::FileInfo existing = fs.stat(target).value_or(os::FileInfo{true, 0666});
  if (!existing.regular) {
    auto fd = fs.open(target, O_WRONLY | O_TRUNC);
    if (!fd) return std::unexpected(fd.error());
    return ReplacingFile(fs, *fd, {}, target);
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Permission bits for the new file: those of the file it replaces, if any.
  const unsigned mode = existing.mode;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto temp = folder_of(target) / fmt::format(".norva-{:016x}.part", random());
    auto fd = fs.open(temp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd) {
      if (mode != 0666) (void)fs.fchmod(*fd, mode);  // the umask must not narrow a kept mode
      return ReplacingFile(fs, *fd, std::move(temp), target);
    }
    if (fd.error() != kFileExists) return std::unexpected(fd.error());
  }
  return std::unexpected(kFileExists);
}

ReplacingFile::ReplacingFile(os::FileSystem& fs, int fd, std::filesystem::path temp,
                             std::filesystem::path target)
    : fs_(&fs), fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fs_(other.fs_),
      fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      committed_(std::exchange(other.committed_, true)),
      gathered_(std::move(other.gathered_)),
      written_(other.written_),
      flush_(std::move(other.flush_)) {}

ReplacingFile::~ReplacingFile() {
  flush_.reset();
  if (fd_ >= 0) (void)fs_->close(fd_);
  if (!committed_ && !temp_.empty()) (void)fs_->unlink(temp_);
}

std::expected<void, int> ReplacingFile::write(std::string_view bytes) {
  if (gathered_.capacity() < kWriteSize) gathered_.reserve(kWriteSize);
  while (!bytes.empty()) {
    std::size_t take = std::min(bytes.size(), kWriteSize - gathered_.size());
    gathered_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (gathered_.size() == kWriteSize) {
      if (auto written = write_gathered(); !written) return written;
    }
  }
  return {};
}

std::expected<void, int> ReplacingFile::write_gathered() {
  std::string_view bytes = gathered_;
  while (!bytes.empty()) {
    auto n = fs_->write(fd_, bytes);
    if (!n) return std::unexpected(n.error());
    bytes.remove_prefix(*n);
    written_ += *n;
  }
  gathered_.clear();
  start_flush();
  return {};
}

void ReplacingFile::start_flush() {
  if (temp_.empty()) return;  // a pipe or device keeps no data to flush
  if (!kCanFlushWhileWriting) return;
  if (!flush_) {
    if (written_ < kFlushStep) return;
    flush_ = BackgroundFlush::start(*fs_, fd_);
    if (!flush_) return;
  }
  flush_->written_up_to(written_);
}

std::expected<void, int> ReplacingFile::commit() {
  if (auto written = write_gathered(); !written) return written;
  if (temp_.empty()) {  // written through: a pipe or device has nothing to flush or rename
    if (auto closed = fs_->close(std::exchange(fd_, -1)); !closed) return closed;
    committed_ = true;
    return {};
  }
  if (flush_) {  // no flush may run once the file is closed
    const int failed = flush_->stop();
    flush_.reset();
    if (failed != 0) return std::unexpected(failed);
  }
  if (auto synced = fs_->fsync(fd_); !synced) return synced;
  if (auto closed = fs_->close(std::exchange(fd_, -1)); !closed) return closed;
  if (auto renamed = fs_->rename(temp_, target_); !renamed) return renamed;
  committed_ = true;
  sync_folder(*fs_, folder_of(target_));
  return {};
}

}  // namespace norva::client
