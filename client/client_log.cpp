#include "client/client_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "client/breakable_mutex.h"
#include "client/utf8_lossy.h"
#include "client/write_all.h"
#include "os/error_text.h"
#include "os/path_text.h"

namespace norva::client {

struct ClientLogger::Shared {
  std::filesystem::path log_dir;
  Clock clock;
  mutable BreakableMutex mutex;
  // Guarded by mutex from here on.
  mutable int fd = -1;  // -1 once closed for good
  // The stamp's date and time change once a second, so they are formatted
  // only then ("YYYY-MM-DD HH:MM:SS."), for `stamp_second`.
  mutable std::optional<std::chrono::sys_seconds> stamp_second;
  mutable std::string stamp_head;
  mutable std::string head;  // stamp, level and source; reused: no allocation per record

  ~Shared() {
    if (fd >= 0) ::close(fd);
  }

  // "%Y-%m-%d %H:%M:%S%.3f" in local time; the fraction is cut, not rounded.
  void append_stamp(std::chrono::system_clock::time_point now) const {
    const auto secs = std::chrono::floor<std::chrono::seconds>(now);
    if (stamp_second != secs) {
      const std::time_t t = std::chrono::system_clock::to_time_t(secs);
      std::tm tm{};
#ifdef _WIN32
      localtime_s(&tm, &t);
#else
      localtime_r(&t, &tm);
#endif
      stamp_head = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.", tm.tm_year + 1900,
                               tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      stamp_second = secs;
    }
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - secs).count();
    head.append(stamp_head);
    head.push_back(static_cast<char>('0' + millis / 100));
    head.push_back(static_cast<char>('0' + millis / 10 % 10));
    head.push_back(static_cast<char>('0' + millis % 10));
  }

  // The records of one message; false once a write failed (the file is then
  // closed for good).
  bool write_message(std::string_view level, std::string_view source,
                     std::string_view message) const;
};

namespace {

// Where the line that starts `text` ends (at its CR or LF, or the end), and
// where the next one starts: CR LF and a lone CR end a line like LF.
std::pair<std::size_t, std::size_t> line_bounds(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  if (end == text.size()) return {end, end};
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return {end, end + (crlf ? 2 : 1)};
}

// The open file, or the system's error text.
std::expected<int, std::string> open_log_file(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(os::os_error_text(ec));
  const std::filesystem::path file = dir / "client.log";
#ifdef _WIN32
  // Append-only access: every write goes to the end, also with other writers.
  const HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os::os_error_text(::GetLastError()));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND);
  if (fd < 0) {
    ::CloseHandle(handle);
    return std::unexpected(os::os_error_text(ERROR_TOO_MANY_OPEN_FILES));
  }
#else
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os::os_error_text(errno));
#endif
  return fd;
}

}  // namespace

std::string_view log_level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
  }
  return "error";  // not reached: the switch names every level
}

std::filesystem::path fallback_log_dir(const os::Environment& env) {
  if (auto workdir = env.get("NORVA_WORKDIR")) return os::path_from_utf8(*workdir) / "logs";
  for (const char* home : {"USERPROFILE", "HOME"}) {
    if (auto value = env.get(home)) return os::path_from_utf8(*value) / "norva" / "logs";
  }
  return "logs";
}

ClientLogger::ClientLogger(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

ClientLogger ClientLogger::init_with(
    std::expected<std::filesystem::path, std::string> config_logs_dir, const os::Environment& env,
    Clock clock) {
  auto shared = std::make_shared<Shared>();
  shared->clock = clock ? std::move(clock) : Clock(&std::chrono::system_clock::now);
  shared->log_dir = config_logs_dir ? *config_logs_dir : fallback_log_dir(env);
  if (auto fd = open_log_file(shared->log_dir)) {
    shared->fd = *fd;
  } else {
    write_text_to_stderr(fmt::format("failed to open client.log in {}: {}\n",
                                     display_path(shared->log_dir), fd.error()));
  }
  ClientLogger logger(std::move(shared));
  if (!config_logs_dir) {
    logger.log(LogLevel::Error, "config",
               "failed to read serve logging config: " + config_logs_dir.error());
  }
  logger.log(LogLevel::Info, "client",
             "client logger initialized at " + display_path(logger.log_dir()));
  return logger;
}

bool ClientLogger::Shared::write_message(std::string_view level, std::string_view source,
                                         std::string_view message) const {
  const auto now = clock();
  head.clear();
  append_stamp(now);
  head.push_back(' ');
  head.append(level);
  if (level.size() < 5) head.append(5 - level.size(), ' ');
  head.push_back(' ');
  head.append(source);
  head.push_back(' ');
  // The piece after a final line end is no line, so an empty message has
  // none. Each record is one write of its pieces: a long line is not copied.
  while (!message.empty()) {
    const auto [end, next] = line_bounds(message);
    const std::string_view record[] = {head, message.substr(0, end), "\n"};
    if (!write_all(fd, record)) {
      ::close(fd);
      fd = -1;
      return false;
    }
    message.remove_prefix(next);
  }
  return true;
}

void ClientLogger::log(LogLevel level, std::string_view source, std::string_view message) const {
  log_each(level, source, std::span(&message, 1));
}

void ClientLogger::log_each(LogLevel level, std::string_view source,
                            std::span<const std::string_view> messages) const {
  auto guard = shared_->mutex.lock();
  if (guard.broken()) return;
  for (std::string_view message : messages) {
    if (shared_->fd < 0 || !shared_->write_message(log_level_text(level), source, message)) return;
  }
}

const std::filesystem::path& ClientLogger::log_dir() const { return shared_->log_dir; }

}  // namespace norva::client
