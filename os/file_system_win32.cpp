#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "os/file_system.h"

// The POSIX calls of the interface on Win32: descriptors are the C runtime's,
// each owning a system handle, and every error is the system's error code,
// so os_error_text gives the system's own message.
namespace os {
namespace {

std::unexpected<int> last_error() { return std::unexpected(static_cast<int>(::GetLastError())); }

std::expected<void, int> done(BOOL ok) {
  if (!ok) return last_error();
  return {};
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Appending is writing without the right to write anywhere but at the end:
// the system then puts every write there, as O_APPEND does.
DWORD access_of(int flags) {
  const DWORD write = (flags & O_APPEND) ? FILE_GENERIC_WRITE & ~FILE_WRITE_DATA : GENERIC_WRITE;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      return write;
    case O_RDWR:
      return GENERIC_READ | write;
    default:
      return GENERIC_READ;
  }
}

DWORD disposition_of(int flags) {
  if ((flags & O_CREAT) && (flags & O_EXCL)) return CREATE_NEW;
  if ((flags & O_CREAT) && (flags & O_TRUNC)) return CREATE_ALWAYS;
  if (flags & O_CREAT) return OPEN_ALWAYS;
  if (flags & O_TRUNC) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

// Without the owner's write bit a file is read-only; the system keeps no
// other permission bits.
DWORD attributes_of(unsigned mode) {
  return (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

class Win32FileSystem final : public FileSystem {
 public:
  std::expected<int, int> open(const std::filesystem::path& path, int flags,
                               unsigned mode) override {
    // Backup semantics let a folder be opened as well, as open(2) allows.
    HANDLE handle = ::CreateFileW(
        path.c_str(), access_of(flags), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, disposition_of(flags), attributes_of(mode) | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
      ::CloseHandle(handle);
      return std::unexpected(static_cast<int>(ERROR_TOO_MANY_OPEN_FILES));
    }
    return fd;
  }
  std::expected<std::size_t, int> write(int fd, std::string_view bytes) override {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_of(fd), bytes.data(), size, &written, nullptr)) return last_error();
    return written;
  }
  std::expected<void, int> fsync(int fd) override {
    return done(::FlushFileBuffers(handle_of(fd)));
  }
  std::expected<void, int> fchmod(int fd, unsigned mode) override {
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(handle_of(fd), FileBasicInfo, &info, sizeof info))
      return last_error();
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    info.FileAttributes |= (mode & 0200) != 0 ? 0 : FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return done(::SetFileInformationByHandle(handle_of(fd), FileBasicInfo, &info, sizeof info));
  }
  std::expected<void, int> close(int fd) override {
    if (::_close(fd) != 0) return std::unexpected(static_cast<int>(ERROR_INVALID_HANDLE));
    return {};
  }
  std::expected<FileInfo, int> stat(const std::filesystem::path& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_error();
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return FileInfo{!folder, read_only ? 0444u : 0666u};
  }
  std::expected<void, int> rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) override {
    return done(::MoveFileExW(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  }
  std::expected<void, int> unlink(const std::filesystem::path& path) override {
    return done(::DeleteFileW(path.c_str()));
  }
};

}  // namespace

FileSystem& real_file_system() {
  static Win32FileSystem system;
  return system;
}

}  // namespace os
