#include "client/export/replacing_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace norva::client {

namespace {

std::filesystem::path folder_of(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Permission bits for the new file: those of the file it replaces, if any.
mode_t mode_for(const struct stat& existing) {
  return S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0666;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is done; durability of the entry is best effort
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<ReplacingFile, int> ReplacingFile::create(const std::filesystem::path& chosen) {
  // A chosen symbolic link is written through, as opening it would: the file
  // it points to is replaced, the link stays.
  std::error_code ec;  // a missing file is no error here: it is simply no link
  std::filesystem::path target = chosen;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(chosen, ec))) {
    target = std::filesystem::weakly_canonical(chosen, ec);
    if (ec) return std::unexpected(ec.value());
  }
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) existing.st_mode = S_IFREG | 0666;
  if (!S_ISREG(existing.st_mode)) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return ReplacingFile(fd, {}, target);
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  mode_t mode = mode_for(existing);
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto temp = folder_of(target) / fmt::format(".norva-{:016x}.part", random());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (mode != 0666) ::fchmod(fd, mode);  // the umask must not narrow a kept mode
      return ReplacingFile(fd, std::move(temp), target);
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

ReplacingFile::ReplacingFile(int fd, std::filesystem::path temp, std::filesystem::path target)
    : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::expected<void, int> ReplacingFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> ReplacingFile::commit() {
  if (temp_.empty()) {  // written through: a pipe or device has nothing to flush or rename
    int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0 && errno != EINTR) return std::unexpected(errno);
    committed_ = true;
    return {};
  }
  if (::fsync(fd_) != 0) return std::unexpected(errno);
  int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return std::unexpected(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(errno);
  committed_ = true;
  sync_folder(folder_of(target_));
  return {};
}

}  // namespace norva::client
