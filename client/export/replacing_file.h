// A file written beside its destination and put in its place only once it is
// complete, so a failed write never leaves a truncated file behind nor touches
// the file that was there before. A destination that exists but is no regular
// file (a named pipe, a device) is written through instead: it cannot be
// replaced without losing what it is.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "os/file_system.h"

namespace norva::client {

class BackgroundFlush;

class ReplacingFile {
 public:
  // Creates a new, uniquely named hidden file in `target`'s folder
  // (O_EXCL|O_CLOEXEC; permission bits of an existing `target`, else the
  // usual 0666 under the umask). When `target` is a symbolic link, the file
  // it points to is the one replaced. When `target` exists and is no regular
  // file, opens it for writing (truncated) instead. Errors are the file
  // system's error codes (errno on POSIX). Every later call goes through `fs`, which must outlive
  // the object.
  static std::expected<ReplacingFile, int> create(const std::filesystem::path& target,
                                                  os::FileSystem& fs);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~ReplacingFile();

  // Appends all of `bytes`. Bytes are gathered and written in large pieces,
  // and a thread of this file flushes them to disk while later ones arrive,
  // so that commit() has little left to flush (on Linux; elsewhere commit()
  // flushes it all). An error may belong to bytes of an earlier call.
  std::expected<void, int> write(std::string_view bytes);
  // Writes what is still gathered, flushes the data to disk, then renames
  // the file over `target` (a file written through is only closed). Fails
  // with the error of any flush, the ones made while writing included. On
  // error the temporary file is removed when this object goes.
  std::expected<void, int> commit();

 private:
  ReplacingFile(os::FileSystem& fs, int fd, std::filesystem::path temp,
                std::filesystem::path target);
  std::expected<void, int> write_gathered();
  void start_flush();

  os::FileSystem* fs_;
  int fd_ = -1;
  std::filesystem::path temp_, target_;  // no `temp_` when writing through
  bool committed_ = false;
  std::string gathered_;  // not yet written
  std::uint64_t written_ = 0;
  std::unique_ptr<BackgroundFlush> flush_;  // once there is enough to flush
};

}  // namespace norva::client
